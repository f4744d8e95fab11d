// Open figures of stroked paths, which libemf2svg would close, rewritten as open records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace regionlab::detail::emf {

// A path of lines and Bézier curves, from EMR_BEGINPATH to EMR_ENDPATH, stroked by the
// EMR_STROKEPATH right after it. libemf2svg closes every figure of a path, so an open one
// (a line, an arrow's shaft, a curve) gains a side back to its start. Such a path becomes
// EMR_POLYLINE and EMR_POLYBEZIER records for its open figures, which draw them open, and a
// path of its own for each closed one. Returns false, and writes nothing, for any other path.
bool AppendOpenStroke(const std::uint8_t* d, std::size_t begin, std::size_t end,
                      std::vector<char>& out, std::uint32_t& added, std::size_t& next);

} // namespace regionlab::detail::emf
