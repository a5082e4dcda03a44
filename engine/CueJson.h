// The JSON text of a list of valid music cues, exactly as the remote devices read it:
// [{"id":"…","name":"…"},…] with no blanks, slashes escaped and non-ASCII letters left as they are.
#pragma once

#include "engine/CueInfo.h"

#include <QString>

namespace tavro {

QString cueInfoListJson(const CueInfoList& cues);

} // namespace tavro
