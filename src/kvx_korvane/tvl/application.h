#pragma once

namespace kvx_korvane::tvl {

// The program's identity, fixed at build time.
inline constexpr const char* application_name = "Dravel";
inline constexpr const char* application_version = "1.1.0";

}  // namespace kvx_korvane::tvl
