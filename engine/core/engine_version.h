// The engine's version text, "1.0 Build 1": what the tools print and what the
// components and the execution plans name. It is made at build time from the
// project VERSION in CMakeLists.txt, its one source.
#pragma once

namespace cairn {

const char* EngineVersion();

}  // namespace cairn
