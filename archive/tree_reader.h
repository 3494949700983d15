// Installing a layout's files (archive/tree_layout.h) from their sources in one pass: each
// source is decoded (a record) or read (stored) once, in order, and its bytes are split among
// the files that lie in it, each file's bytes checked against its SHA-256 before the sink may
// keep it. Memory stays bounded whatever the sizes: a record is decoded as a stream
// (io/record_stream.h) and nothing is held whole. Portable: sfxentry and the stock setup read
// their workspace with it, sfxpack a package's regions.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/tree_layout.h"
#include "base/result_codes.h"
#include "io/gen_file.h"

// Where the sources' bytes are: for source `index` of the layout, an open file and the region
// [offset, offset + length) in it that holds the source as the bootstrapper wrote it (a record
// and its block, or the stored bytes).
class TreeSourceOpener {
 public:
  virtual ~TreeSourceOpener() = default;
  // 0, or the code to stop with (2 for a missing source, ...).
  virtual ResultCode Open(uint32_t index, const tree_layout::Source& source,
                          std::unique_ptr<CGenFile>& file, uint32_t& offset,
                          uint32_t& length) = 0;
};

// Where the files go. For every file of the layout, in layout order: Begin, then Write with its
// bytes in order (none for an empty file), then Finish: with `matched` true when its bytes had
// the layout's size and SHA-256 (the sink keeps the file), false when not (the sink discards
// it; the walk then stops with 1006). A sink's false stops the walk with its own code (29 when
// it set none). A file begun whose bytes cannot all be delivered (a source fails, the sink
// refused a Write) is finished with `matched` false before the walk stops, so that the sink
// discards it; the walk ends with the first fault's code whatever that Finish answers. A Begin
// the sink refused gets no Finish.
class TreeFileSink {
 public:
  virtual ~TreeFileSink() = default;
  virtual bool Begin(const tree_layout::File& file, ResultCode& code) = 0;
  virtual bool Write(const uint8_t* bytes, size_t length, ResultCode& code) = 0;
  virtual bool Finish(const tree_layout::File& file, bool matched, ResultCode& code) = 0;
};

// Which files to take: all (the default), or only those `wanted` says yes to; the sources the
// others alone need are not read.
struct TreeReadOptions {
  const std::vector<bool>* wanted = nullptr;  // by file index; null: every file
};

// 0, or the first failure: the opener's or the sink's code (6 when the opener gave no file);
// 1006 when a source does not decode, yields another size than the layout says (a stored
// source's region is exactly its size), or a file's bytes do not match its SHA-256; 30 when a
// source's file cannot be read or ends inside its region; 8 when memory runs short; 87 when
// `wanted` is not one flag per file. `layout` is one tree_layout::Decode accepted (or the
// writer's own); the opener and the sink are called on the caller's thread, one source open at
// a time.
ResultCode ReadTreeFiles(const tree_layout::Layout& layout, TreeSourceOpener& opener,
                         TreeFileSink& sink, const TreeReadOptions& options = {});
