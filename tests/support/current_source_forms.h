#pragma once

#include <string>

#include "support/fixture_server.h"

namespace tavrix::test {

//! Routes that answer as China Securities Index, Eastmoney's quote lists and legulegu have
//! answered since 2025, from the files under tests/fixtures/<source>/<form>/ (each holding the
//! data of the older fixture of the same name, in the newer form). Registered ahead of
//! PublicSources' routes (its `before`), they take those paths over; requests for which a form
//! has no file of its own get the older fixture.

//! legulegu: the overview page of 2026 (items named by their id, a CSRF token in
//! <meta name="_csrf">) sets a session cookie; a composition page (the 2026 header) is served
//! only to a request that carries that cookie and the token in X-CSRF-TOKEN, any other gets
//! the 153-byte nginx 403 page.
void serve_legulegu_session(FixtureServer& server);
inline constexpr const char* LEGULEGU_CSRF_TOKEN = "9f1c2e7a-5b4d-4c1e-8a3f-2d6b7e0c9a41";
inline constexpr const char* LEGULEGU_SESSION_COOKIE = "SESSION=ZTk3YjI1NjctOGY0Mi00";

//! Eastmoney's quote lists: the 190 FX pairs of eastmoney/2025/fx-all.json, paged with the
//! host's cap of 100 rows a page whatever `pz` asks, with the newer extra members ("lt":2,
//! "dlmkts"); without fltt=2 the prices come scaled as integers. The index series as before.
void serve_eastmoney_capped(FixtureServer& server);

//! China Securities Index: history in the 2025 forms (csindex/2025/perf-{code}.json: no `peg`,
//! a row dated on a start date the market was closed, an empty `data`), the 400 "Parameter
//! Errors" reply to a request without both dates, and the weight sheets of `weights_form`
//! ("2025": text cells, 成份券, the sheet named after the file; "older": 成分券, numbers).
void serve_csindex_forms(FixtureServer& server, const std::string& weights_form = "2025");

}  // namespace tavrix::test
