#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "environment/environment.h"
#include "util/frame.h"
#include "util/json.h"

namespace tavrix {

//! The Lixinger open API's base address; TAVRIX_SOURCE_BASE replaces its scheme and host.
inline constexpr const char* LIXINGER_BASE_URL = "https://open.lixinger.com/api";

//! The envelope of every Lixinger reply.
struct LixingerApiResponse {
  int64_t code = 0;        //!< 1 means success
  std::string message;     //!< the service's message; shown nowhere
  std::vector<Json> data;  //!< the result records, each a JSON object

  bool is_success() const { return code == 1; }

  //! Reads a reply body. Members the reply lacks, and a null data or message, take the
  //! defaults above; other members are ignored. Throws ValueError when the body is not a
  //! JSON object, nests deeper than MAX_JSON_DEPTH, or a member has a type that cannot be read
  //! as the envelope's.
  static LixingerApiResponse parse(std::string_view body);
};

//! One row per record, in list order; one column per member name in the order the names first
//! occur across the records; a member a record lacks is null. Values keep their JSON types.
Frame frame_from_records(const std::vector<Json>& records);

//! Client of the Lixinger open API. Holds its base address and the token source only;
//! every operation is one POST on a connection of its own, so calls may run on any thread.
//! Errors: NetworkError (transport, a reply over MAX_REPLY_BYTES, any redirect), HttpError
//! (status 400–599), ValueError (a reply that is not a JSON object or nests deeper than
//! MAX_JSON_DEPTH; a refusal of the fund requests), MissingColumnError (tracking-fund records
//! without a needed member). The token never appears on standard output, in the log or in an error
//! text, and no redirect is followed, so it is never sent to an address other than the service's.
class LixingerChannel {
 public:
  using TokenProvider = std::function<std::string()>;

  //! `token` is asked at every request; by default it reads the process-wide settings.
  //! `environment` (its sessions) must outlive the object.
  explicit LixingerChannel(const Environment& environment, TokenProvider token = {});

  //! The request routine of every operation: writes the trace line
  //! ">>> params sent to lixinger: {…}" (without the token) to standard output, then POSTs
  //! `params` followed by "token" as JSON to the base address + "/" + endpoint.
  LixingerApiResponse _http_post(const std::string& endpoint, Json params) const;

  //! Macro rates (MLF 1 year, LPR 1 and 5 years) of China; columns as the service names them.
  //! Dates YYYY-MM-DD. Nothing when the reply is not a success or holds no record.
  std::optional<Frame> get_interest_rates(const std::string& start_date,
                                          const std::string& end_date) const;

  //! Funds tracking index `code`: 股票代码, 基金名称, 基金简称, 地区代码, 市场, 交易所, 跟踪指数.
  //! Nothing when a successful reply holds no record; ValueError (naming the endpoint and the
  //! code) when the reply is not a success, which is a refusal, not an empty fund list.
  std::optional<Frame> get_tracking_fund(const std::string& code) const;

  //! Daily shares and size of fund `code` between two dates (YYYY-MM-DD): 日期 (the service's
  //! date text), 基金代码, 基金名称 (= `name`, not sent), 基金份额, 基金规模, 场内基金份额,
  //! 场内基金规模; members no record carries are null. Nothing when a successful reply holds no
  //! record; ValueError (naming the endpoint and the code) when the reply is not a success.
  std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                       const std::string& start_date,
                                       const std::string& end_date) const;

 private:
  const Environment& environment_;
  std::string base_url_;
  TokenProvider token_;
};

}  // namespace tavrix
