// One-time libcurl global set-up shared by the web request transport and the
// ranged download (curl_global_init must run once, before any other thread uses curl).
#pragma once

namespace engine::detail {
void ensureCurlGlobalInit();
}
