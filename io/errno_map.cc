#include <cerrno>

#include "io/file_system.h"

// By symbolic name: the numbers behind the names differ between C runtimes.
uint32_t Win32CodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT: return 2;
    case E2BIG: return 10;
    case ENOEXEC: return 11;
    case EBADF: return 6;
    case ECHILD: return 128;
    case EAGAIN: return 89;
    case ENOMEM: return 8;
    case EACCES: return 5;
    case EEXIST: return 183;
    case EXDEV: return 17;
    case ENODEV: return 15;
    case ENOTDIR: return 3;
    case EINVAL: return 87;
    case EMFILE: return 4;
    case ENOSPC: return 112;
    case EPIPE: return 109;
    case ENOTEMPTY: return 145;
    default: return 120;
  }
}
