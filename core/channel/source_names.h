#pragma once

namespace tavrix {

// The public sources by the names their logs, failures, update steps and the source status
// show: one place, so that a failure and the status row it is recorded in name the same source.
inline constexpr const char* CSI_SOURCE = "中证指数";
inline constexpr const char* CNI_SOURCE = "国证指数";
inline constexpr const char* EASTMONEY_SOURCE = "东方财富";
inline constexpr const char* LEGULEGU_SOURCE = "乐咕乐股";
inline constexpr const char* PBC_SOURCE = "中国人民银行";
inline constexpr const char* LIXINGER_SOURCE = "理杏仁";

//! The public sources the local channel asks, in the order the status lists them.
inline constexpr const char* PUBLIC_SOURCES[] = {CSI_SOURCE,      CNI_SOURCE, EASTMONEY_SOURCE,
                                                 LEGULEGU_SOURCE, PBC_SOURCE, LIXINGER_SOURCE};

}  // namespace tavrix
