#pragma once
// Reading a text data file as the program writes it: one value a line, lines ended by
// CR LF or LF (the last line may lack its end), "." as decimal point, blanks around a
// value allowed. A UTF-8 byte-order mark before the first line and empty lines at the
// end are accepted. Used by the command line to analyse files written earlier.
//
// The file is read as a stream (a pipe, a FIFO, or "-": the standard input), in bounded
// memory: a line longer than kMaxSampleLineBytes, or a value line after the first
// maxLines, ends the reading at once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::app {

// "-" is the standard input, read from where it stands and named in messages so:
inline constexpr std::string_view kStandardInputName = "the standard input";

// Far longer than any number the program writes, and than any a user types.
inline constexpr size_t kMaxSampleLineBytes = 1000;

// Throws std::runtime_error with a one-line message naming the file (and the line, for a
// bad line) when the file cannot be read, is a folder, is empty or holds no value, holds
// a line that is not a number, a number beyond the single-precision range, an empty line
// before the last value, a line longer than kMaxSampleLineBytes, or more than maxLines
// values. The message holds the file's text as given: make it printable to show it.
std::vector<float> ReadSampleFile(const std::string& name, size_t maxLines);

// A response file and a stimulus file of one measurement, of the same length.
struct SamplePair {
    std::vector<float> response;  // the analog-input file
    std::vector<float> stimulus;  // the analog-output file
};

// Reads both files as ReadSampleFile does; also throws when their lengths differ
// ("AI has 3 lines but AO has 1000") and when both are "-".
SamplePair ReadSamplePair(const std::string& responsePath, const std::string& stimulusPath,
                          size_t maxLines);

}  // namespace stimresp::app
