#include "app/app_context.hpp"

// The build of the next release that the update tests install defines its own.
#ifndef ZANDREL_PRODUCT_VERSION
#define ZANDREL_PRODUCT_VERSION "0.1.31"
#endif

namespace app {

std::string_view const product_version = ZANDREL_PRODUCT_VERSION;

}  // namespace app
