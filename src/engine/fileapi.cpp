/*
 * Holds the layer in use, starting as a static system instance that SetFileApi falls back to on
 * nullptr.
 */
#include "engine/fileapi.h"

namespace tracetext {

namespace {
TSystemFileApi SystemApi;
TFileApi* CurrentApi = &SystemApi;
} // namespace

TFileApi& FileApi() {
    return *CurrentApi;
}

TFileApi* SetFileApi(TFileApi* Api) {
    TFileApi* Old = CurrentApi;
    CurrentApi = Api != nullptr ? Api : &SystemApi;
    return Old;
}

} // namespace tracetext
