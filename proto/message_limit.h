// Largest gRPC message either side sends or accepts, in MB, unless its settings say
// otherwise: one default for the server and its clients, so that neither refuses what the
// other is allowed to send. A whole invoice list travels as one packet (about 700 bytes a
// header row).
#pragma once

namespace cot06000 {

inline constexpr int kDefaultMaxMessageMb = 512;
inline constexpr int kLargestMaxMessageMb = 2047;  // gRPC counts message sizes in an int

}  // namespace cot06000
