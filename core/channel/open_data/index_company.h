#pragma once

#include <string_view>

namespace tavrix {

//! The publishers of indexes: the 指数公司 texts of index_list and the company argument of the
//! channel's per-index operations.
inline constexpr std::string_view INDEX_COMPANY_CSI = "中证指数有限公司";
inline constexpr std::string_view INDEX_COMPANY_CNI = "国证指数有限公司";
inline constexpr std::string_view INDEX_COMPANY_SSE = "上海证券交易所";
inline constexpr std::string_view INDEX_COMPANY_SZSE = "深圳证券交易所";

//! Which publisher's sources serve an index's constituents and history: China Securities
//! Index (CsIndexSource) for its own and the Shanghai exchange's indexes, CNI (CnIndexSource)
//! for its own and Shenzhen's.
enum class IndexBranch { CSI, CNI };

//! The branch of a company text. Throws ValueError "不支持的指数公司: {company}" for any
//! other text.
IndexBranch index_branch(std::string_view company);

}  // namespace tavrix
