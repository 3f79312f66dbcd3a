// The backends behind Fs_Host (internal to host/fs).
#pragma once

#include "host/fs/Fs.h"

#include <memory>

namespace host {

std::unique_ptr<IHostFs> MakePosixFs();

}  // namespace host
