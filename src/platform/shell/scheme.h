// Serves the asset table under the quibel: scheme. Each request is looked up
// and decompressed off the ui thread and answered back on it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell/assets.h"

namespace quibel::shell {

// Table and policy must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable* table, const std::string* policy);

}  // namespace quibel::shell
