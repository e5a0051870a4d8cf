#include "channel/open_data/index_company.h"

#include <string>

#include "base/error.h"
#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/csindex_source.h"
#include "channel/open_data/eastmoney_source.h"
#include "channel/open_data/source_reply.h"

namespace tavrix {

IndexBranch index_branch(std::string_view company) {
  if (company == INDEX_COMPANY_CSI || company == INDEX_COMPANY_SSE) return IndexBranch::CSI;
  if (company == INDEX_COMPANY_CNI || company == INDEX_COMPANY_SZSE) return IndexBranch::CNI;
  throw ValueError("不支持的指数公司: " + std::string(company));
}

Frame get_index_list(const Environment& environment) {
  Frame out = CsIndexSource(environment).index_list();
  out.append(CnIndexSource(environment).index_list());
  EastmoneySource eastmoney(environment);
  out.append(eastmoney.index_list(INDEX_COMPANY_SSE));
  out.append(eastmoney.index_list(INDEX_COMPANY_SZSE));
  drop_repeated(out, "代码");
  return out;
}

}  // namespace tavrix
