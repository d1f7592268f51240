// The recording members: a call is recorded into AppPath + dirName + a new name.
#include "host/external/my_external.h"
#include "host/external/member_values.h"

namespace halvane {

HRESULT TMyExternal::Telphone_StartRecord(BSTR dirName, VARIANT* Mp3FileName) {
    if (Mp3FileName) com::VariantClear(Mp3FileName);
    return guarded([&] {
        CallRecordingService& recording = services_.recording();
        const std::string name = recording.newRecordingName();
        // dirName carries its own trailing backslash.
        recording.startCallRecording(services_.applicationPagePath() + com::bstrToUtf8(dirName) + name);
        store(Mp3FileName, com::Variant(name + ".MP3"));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_EndRecord(VARIANT* isOK) {
    if (isOK) com::VariantClear(isOK);
    return guarded([&] {
        const bool stopped = services_.recording().stopCallRecording();
        // The box no longer plays a recording either way.
        services_.telephone().boxState().IsReadingRecord = false;
        store(isOK, com::Variant(stopped));
        return com::S_OK;
    });
}

}  // namespace halvane
