/*
 * Turns the arguments into a FindRequest or into the words of a usage error. ParseFindArguments
 * walks them once, handing options to TakeValue or TakeFlag, which record them in one OptionState,
 * and gathering the rest as operands. Finish must run after the walk, since whether the first
 * operand is a pattern or a catalog depends on options that may stand behind it. The first problem
 * met ends the reading.
 */
#include "qxfind/find_options.h"

namespace qx {
namespace {

// What the options have said so far, before the arguments that are not options are placed.
struct OptionState {
  // The walk fills only the filters and the form; mode, pattern and catalogs are set in Finish.
  FindRequest request;
  bool unread = false;
  bool disks = false;
  std::optional<std::string> name;
  std::vector<std::string> operands;
};

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// Takes an option with its value; gives a usage error, or nothing.
std::optional<std::string> TakeValue(std::string_view option, std::string_view value,
                                     OptionState& state) {
  if (option == "--size") {
    std::optional<SizeFilter> size = ParseSizeFilter(value);
    if (!size) return "--size: not a size: " + Quoted(value) + " (for example +100M, -1k, 20c)";
    state.request.filters.sizes.push_back(*size);
  } else if (option == "--newer" || option == "--older") {
    std::optional<std::string> time = ParseFilterTime(value);
    if (!time)
      return std::string(option) + ": not a date: " + Quoted(value) +
             " (YYYY-MM-DD or YYYY-MM-DD HH:MM)";
    (option == "--newer" ? state.request.filters.newer : state.request.filters.older)
        .push_back(*time);
  } else {
    // Only --name gets here, as TakesValue admits no other option. A second one is refused because
    // the request has room for a single pattern.
    if (state.name) return "--name may be given once";
    state.name.emplace(value);
  }
  return std::nullopt;
}

// Takes an option without a value; gives a usage error, or nothing.
std::optional<std::string> TakeFlag(std::string_view option, OptionState& state) {
  if (option == "--unread") {
    state.unread = true;
    return std::nullopt;
  }
  if (option == "--disks") {
    state.disks = true;
    return std::nullopt;
  }
  // CSV is what remains after the other flags IsFlag admits, so a flag added there needs its own
  // branch above this line.
  OutputForm form = option == "--tsv"    ? OutputForm::kTsv
                    : option == "--json" ? OutputForm::kJson
                                         : OutputForm::kCsv;
  // kLines means that no form was chosen yet. Repeating --json passes; --json followed by --csv
  // does not.
  if (state.request.form != OutputForm::kLines && state.request.form != form)
    return "only one of --tsv, --json and --csv may be given";
  state.request.form = form;
  return std::nullopt;
}

bool TakesValue(std::string_view option) {
  return option == "--size" || option == "--newer" || option == "--older" || option == "--name";
}

bool IsFlag(std::string_view option) {
  return option == "--tsv" || option == "--json" || option == "--csv" || option == "--unread" ||
         option == "--disks";
}

// Places the arguments that are not options: the pattern first, where one is searched for,
// then the catalogs.
std::variant<FindRequest, std::string> Finish(OptionState& state) {
  FindRequest& request = state.request;
  if (state.unread && state.disks) return "--unread and --disks may not be given together";
  const bool filtered = request.filters.Any() || state.name;
  if (state.disks && filtered) return "--disks lists whole disks: it takes no filter nor --name";
  size_t next = 0;
  request.pattern = state.name;
  if (state.disks) {
    request.mode = FindMode::kDisks;
  } else if (state.unread) {
    request.mode = FindMode::kUnread;
  } else if (request.form != OutputForm::kLines) {
    // With a form chosen every operand is a catalog: "--csv a b" reads a and b, and a pattern can
    // come only from --name.
    request.mode = FindMode::kEvery;
  } else if (!request.pattern) {
    if (state.operands.empty()) return "no pattern given";
    // "foo a b" searches a and b for foo; with --name foo, all three operands would be catalogs.
    request.pattern = state.operands[next++];
  }
  request.catalogs.assign(state.operands.begin() + static_cast<ptrdiff_t>(next),
                          state.operands.end());
  return std::move(request);
}

}  // namespace

std::variant<FindRequest, std::string> ParseFindArguments(std::span<const std::string_view> args) {
  OptionState state;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // An empty argument and a lone "-" count as operands.
    if (!options || arg.size() < 2 || arg[0] != '-') {
      state.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    size_t equals = arg.find('=');
    std::string_view option = arg.substr(0, equals);
    std::optional<std::string> problem;
    if (TakesValue(option)) {
      // Tested before args[++i] reads the next argument, which is taken whatever it looks like:
      // "--size -1k" gives "-1k".
      if (equals == std::string_view::npos && i + 1 == args.size())
        return std::string(option) + " needs a value";
      problem = TakeValue(
          option, equals == std::string_view::npos ? args[++i] : arg.substr(equals + 1), state);
    } else if (IsFlag(arg)) {
      problem = TakeFlag(arg, state);
    } else {
      problem = "unexpected argument " + Quoted(arg);
    }
    if (problem) return *problem;
  }
  return Finish(state);
}

}  // namespace qx
