#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "io/descriptor.h"

int OpenDescriptor(const wchar_t* path, DescriptorMode mode, int& error) {
  int descriptor = -1;
  int flags = mode == DescriptorMode::kReadExisting
                  ? _O_RDONLY | _O_BINARY
                  : _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
  error = _wsopen_s(&descriptor, path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return error == 0 ? descriptor : -1;
}

int ReadDescriptor(int descriptor, void* destination, uint32_t length) {
  return _read(descriptor, destination, length);
}

int WriteDescriptor(int descriptor, const void* source, uint32_t length) {
  return _write(descriptor, source, length);
}

int32_t SeekDescriptor(int descriptor, int32_t offset, int origin) {
  return _lseek(descriptor, offset, origin);
}

void CloseDescriptor(int descriptor) { _close(descriptor); }
