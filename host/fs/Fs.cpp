// The file-system stand-in's one instance.
#include "host/fs/Fs.h"

#include "host/fs/FsBackends.h"

namespace host {

IHostFs& Fs_Host()
{
    static const std::unique_ptr<IHostFs> s_fs = MakePosixFs();
    return *s_fs;
}

}  // namespace host
