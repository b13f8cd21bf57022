#include "engine/core/engine_version.h"

namespace cairn {

const char* EngineVersion() { return CAIRN_VERSION_TEXT; }

}  // namespace cairn
