/*
 * Turns a BurstSurvey, and optionally the merge results, into three reports: an aligned text table
 * of bursts, a merge summary, and one JSON object. Small helpers render shot lists, sizes, counts
 * and arrays. The verdict and merge-state helpers supply the wording shared by the text and the
 * JSON. Every results vector is indexed in parallel with survey.bursts, and both the summary and
 * the JSON read a result only for bursts whose verdict is Complete.
 */
#include "bursts/burst_table.h"

#include <map>

#include "bursts/text_layout.h"

namespace zelvatrin::bursts {
namespace {

// Enough named shots to act on; a 32-shot burst missing most of them says "..." instead.
constexpr std::size_t kMaxNamedShots = 8;

// Names at most the first kMaxNamedShots numbers and then appends ", ..."; e.g. {3, 7} gives "3,
// 7", while ten shots give "1, 2, 3, 4, 5, 6, 7, 8, ...". An empty list gives "".
std::string shotList(const std::vector<std::uint32_t>& shots) {
  std::string text;
  for (std::size_t i = 0; i < shots.size() && i < kMaxNamedShots; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shots[i]);
  }
  if (shots.size() > kMaxNamedShots) text += ", ...";
  return text;
}

// With missing {3} and expectedShots 4 this gives "incomplete: missing shot 3 of 4"; with {2, 3}
// it gives "missing shots 2, 3 of 4". An empty missing list names the range 1-expectedShots
// instead.
std::string incompleteText(const Burst& burst) {
  const std::string of = " of " + std::to_string(burst.expectedShots);
  if (burst.missing.empty())
    return "incomplete: shot numbers beyond 1-" + std::to_string(burst.expectedShots);
  return std::string("incomplete: missing shot") + (burst.missing.size() > 1 ? "s " : " ") +
         shotList(burst.missing) + of;
}

std::string sizeText(const ScannedFrame& frame) {
  // A width of 0 is shown as an unknown size; the height is not checked.
  if (frame.facts.frame.width == 0) return "?";
  return std::to_string(frame.facts.frame.width) + " x " + std::to_string(frame.facts.frame.height);
}

// Only an exact count of 1 takes the singular, so zero reads "0 bursts".
std::string countOf(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Compact JSON array with no spaces: {1, 2} gives "[1,2]", and an empty vector gives "[]".
std::string numberArray(const std::vector<std::uint32_t>& numbers) {
  std::string text = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(numbers[i]);
  }
  return text + "]";
}

std::string stringArray(const std::vector<std::string>& texts) {
  std::string text = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += ',';
    // Each element goes through jsonString, so quotes and control characters in paths are escaped.
    text += jsonString(texts[i]);
  }
  return text + "]";
}

// The first output of a merge (with the count of the others), or why there is none.
std::string mergeDetail(const MergeResult& result) {
  // Non-merged results, and merged results with no outputs, show their reason. Outputs {a, b, c}
  // show "a (+2)".
  if (result.state != MergeState::Merged || result.outputs.empty()) return result.reason;
  const std::size_t others = result.outputs.size() - 1;
  return result.outputs.front() + (others > 0 ? " (+" + std::to_string(others) + ")" : "");
}

std::string mergeJson(const MergeResult& result) {
  return "{\"result\":" + jsonString(mergeStateName(result.state)) +
         ",\"exitCode\":" + std::to_string(result.exitCode) +
         ",\"status\":" + jsonString(result.statusToken) +
         ",\"outputs\":" + stringArray(result.outputs) +
         ",\"reason\":" + jsonString(result.reason) + ",\"message\":" + jsonString(result.message) +
         "}";
}

std::string burstJson(const Burst& burst, const MergeResult* result) {
  // front() requires every burst to hold at least one frame; the name, camera and size all come
  // from that first frame.
  const ScannedFrame& first = *burst.frames.front();
  std::vector<std::string> files;
  for (const ScannedFrame* frame : burst.frames) files.push_back(frame->path);
  std::string text = "{\"first\":" + jsonString(first.displayName) +
                     ",\"camera\":" + jsonString(first.facts.frame.model) +
                     ",\"frames\":" + std::to_string(burst.frames.size()) +
                     ",\"width\":" + std::to_string(first.facts.frame.width) +
                     ",\"height\":" + std::to_string(first.facts.frame.height) +
                     ",\"shots\":" + numberArray(burst.shots) +
                     ",\"expectedShots\":" + std::to_string(burst.expectedShots) +
                     ",\"verdict\":" + jsonString(verdictName(burst.verdict)) +
                     ",\"missing\":" + numberArray(burst.missing) +
                     ",\"repeated\":" + numberArray(burst.repeated) +
                     ",\"guess\":" + (burst.guessed ? "true" : "false") +
                     ",\"files\":" + stringArray(files);
  // The "merge" key is left out entirely when the caller passes no result for this burst.
  if (result != nullptr) text += ",\"merge\":" + mergeJson(*result);
  return text + "}";
}

}  // namespace

const char* mergeStateName(MergeState state) {
  switch (state) {
    case MergeState::Merged: return "merged";
    case MergeState::Refused: return "refused";
    case MergeState::Failed: return "failed";
    case MergeState::Cancelled: return "cancelled";
    // NotRun breaks out to the shared return below, as does any value outside the listed cases.
    case MergeState::NotRun: break;
  }
  return "not run";
}

const char* verdictName(BurstVerdict verdict) {
  switch (verdict) {
    case BurstVerdict::Complete: return "complete";
    case BurstVerdict::Incomplete: return "incomplete";
    case BurstVerdict::RepeatedShots: return "repeated shots";
    case BurstVerdict::MixedSizes: return "mixed sizes";
    case BurstVerdict::NotPixelShift: break;
  }
  return "not pixel shift";
}

std::string verdictText(const Burst& burst) {
  std::string text;
  switch (burst.verdict) {
    case BurstVerdict::Complete: text = "complete " + std::to_string(burst.expectedShots); break;
    case BurstVerdict::Incomplete: text = incompleteText(burst); break;
    case BurstVerdict::RepeatedShots:
      text = "repeated shot" + std::string(burst.repeated.size() > 1 ? "s " : " ") +
             shotList(burst.repeated);
      break;
    case BurstVerdict::MixedSizes: text = "mixed sizes"; break;
    case BurstVerdict::NotPixelShift: text = "not pixel shift"; break;
  }
  // The guess note is added after whichever verdict text was built, e.g. "complete 16 (guess: no
  // burst record)".
  return burst.guessed ? text + " (guess: no burst record)" : text;
}

// The first row is the header, and alignedColumns pads every column to its widest cell. complete
// counts only bursts whose verdict is Complete.
std::string formatBurstTable(const BurstSurvey& survey) {
  std::vector<std::vector<std::string>> rows{
      {"First frame", "Camera", "Frames", "Size", "Shots", "Verdict"}};
  std::size_t complete = 0;
  for (const Burst& burst : survey.bursts) {
    const ScannedFrame& first = *burst.frames.front();
    // A mixed-size burst shows "mixed" rather than its first frame's size, since that size is not
    // shared by its frames.
    const bool mixed = burst.verdict == BurstVerdict::MixedSizes;
    rows.push_back({printable(first.displayName), printable(first.facts.frame.model),
                    std::to_string(burst.frames.size()), mixed ? "mixed" : sizeText(first),
                    numberRanges(burst.shots), verdictText(burst)});
    if (burst.verdict == BurstVerdict::Complete) ++complete;
  }
  // With no bursts even the header is dropped, leaving only e.g. "0 bursts (0 complete), 3 single
  // shots skipped".
  std::string text = survey.bursts.empty() ? "" : alignedColumns(rows);
  text += countOf(survey.bursts.size(), "burst", "bursts") + " (" + std::to_string(complete) +
          " complete), " + countOf(survey.singleShots, "single shot", "single shots") + " skipped";
  // The clause about unreadable or merged files appears only when there are any.
  if (survey.otherFiles != 0) {
    text += ", " +
            countOf(survey.otherFiles, "unreadable or merged file", "unreadable or merged files") +
            " skipped";
  }
  return text + "\n";
}

std::string formatMergeSummary(const BurstSurvey& survey, const std::vector<MergeResult>& results) {
  std::vector<std::vector<std::string>> rows{
      {"First frame", "Frames", "Result", "Output or reason"}};
  std::map<MergeState, std::size_t> counts;
  // The loop stops at the shorter of the two vectors, and it skips non-complete bursts, so
  // results[i] must belong to survey.bursts[i].
  for (std::size_t i = 0; i < survey.bursts.size() && i < results.size(); ++i) {
    const Burst& burst = survey.bursts[i];
    if (burst.verdict != BurstVerdict::Complete) continue;
    const MergeResult& result = results[i];
    // operator[] inserts a zero for a state seen for the first time. The later reads therefore
    // give 0 for states that never occurred.
    ++counts[result.state];
    rows.push_back({printable(burst.frames.front()->displayName),
                    std::to_string(burst.frames.size()), mergeStateName(result.state),
                    printable(mergeDetail(result))});
  }
  // The header row is printed even when no burst is complete.
  std::string text = "\nMerge summary\n" + alignedColumns(rows);
  text += std::to_string(counts[MergeState::Merged]) + " merged, " +
          std::to_string(counts[MergeState::Refused]) + " refused, " +
          std::to_string(counts[MergeState::Failed]) + " failed";
  // Merged, refused and failed counts are always printed; cancelled and not-started counts are
  // printed only when nonzero.
  if (counts[MergeState::Cancelled] != 0) {
    text += ", " + std::to_string(counts[MergeState::Cancelled]) + " cancelled";
  }
  if (counts[MergeState::NotRun] != 0) {
    text += ", " + std::to_string(counts[MergeState::NotRun]) + " not started";
  }
  return text + "\n";
}

std::string formatJson(const std::string& folder, const BurstSurvey& survey,
                       const std::vector<MergeResult>* results) {
  std::string text = "{\"folder\":" + jsonString(folder) + ",\"bursts\":[";
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    // A burst gets a result only when results were given, the index lies within them, and the
    // burst is Complete. Otherwise its JSON has no merge key.
    const MergeResult* result = results != nullptr && i < results->size() &&
                                        survey.bursts[i].verdict == BurstVerdict::Complete
                                    ? &(*results)[i]
                                    : nullptr;
    if (i > 0) text += ',';
    text += burstJson(survey.bursts[i], result);
  }
  return text + "],\"singleShots\":" + std::to_string(survey.singleShots) +
         ",\"otherFiles\":" + std::to_string(survey.otherFiles) + "}\n";
}

}  // namespace zelvatrin::bursts
