#pragma once
// The saw's own numbers for its finished runs, from 1, kept beside the run
// journal (runs.seq) so that they go on after a restart. The lab reads a hole
// in the numbers as runs that never reached it.
#include <filesystem>
#include <optional>
#include <string>

namespace korva {

class RunSequence {
  public:
    // Reads the last number given; a missing file starts at 1. Without a
    // path the numbers live only as long as the program.
    explicit RunSequence(std::optional<std::filesystem::path> path);

    // The next number; written to the file before it is given, so no number
    // is ever given twice. A file that cannot be written costs only its
    // keeping (told once by problem()).
    long long next();
    const std::string& problem() const { return problem_; }

  private:
    std::optional<std::filesystem::path> path_;
    long long last_ = 0;
    std::string problem_;
};

}  // namespace korva
