/*
 * Maps a publisher's name to one of two branches by exact, stateless text comparison.
 */
#include "channel/open_data/index_company.h"

#include <string>

#include "base/error.h"

namespace tavrix {

IndexBranch index_branch(std::string_view company) {
  if (company == INDEX_COMPANY_CSI || company == INDEX_COMPANY_SSE) return IndexBranch::CSI;
  if (company == INDEX_COMPANY_CNI || company == INDEX_COMPANY_SZSE) return IndexBranch::CNI;
  // An empty name or one with stray spaces also ends here.
  throw ValueError("不支持的指数公司: " + std::string(company));
}

}  // namespace tavrix
