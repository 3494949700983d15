// Decoding a package record as a stream: the payload is read and decoded in pieces and the
// output handed on as it comes, so that neither is ever held whole. What is held is a few
// buffers and, for LZMA, the decoder's dictionary (at most the record's unpacked size).
#pragma once
#include <cstdint>

#include "base/result_codes.h"
#include "io/data_packer.h"
#include "io/gen_file.h"

// Decodes the record in [offset, offset + length) of `file` (its block, if any, follows the
// payload and is ignored), writing the decoded bytes to `out` in order, in pieces of at most
// 64 KiB. Returns 0 once exactly the header's unpacked size has been written and the stream
// ended exactly at the payload's end; 0x20000011 for a region shorter than the header, an
// unknown magic, a payload past `length`, data that does not decode, decodes to another size
// or leaves payload bytes over; 8 when memory runs short (the LZMA allocator of
// io/lzma_allocator.h gives the decoder's tables and window); kErrReadFault when the file
// cannot be read or ends inside the region (a disk file's LastError tells which; what is not
// in the file is never taken for zeros); kErrWriteFault when `out` refuses bytes. Bytes handed
// to `out` before a failure are not taken back. `unpackedSize`, when not null, receives the
// header's size before any output.
ResultCode DecodeRecordStream(CGenFile& file, uint32_t offset, uint32_t length, PackerOutput& out,
                              uint32_t* unpackedSize = nullptr);
