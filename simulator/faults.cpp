/*
 * Turns a comma-separated setting into a table of fault rules and tells callers which operation
 * calls are to report a status. LoadFaultPlan empties the table and passes each piece of the
 * setting to ParseRule, which appends one rule or refuses the whole setting. InjectedFault then
 * counts a call and searches the table for it. The table and the counts are shared without a lock.
 */
#include <cstdlib>
#include <cstring>

#include "simulator/simulator.h"

namespace {

// An index in this table is compared with the number of an Operation, so the list must give the
// names in the order of the enum's values, from 0.
#define NNOTES_SIM_OPERATION_NAME(name) #name,
constexpr const char* kOperationNames[] = {NNOTES_SIM_OPERATIONS(NNOTES_SIM_OPERATION_NAME)};
#undef NNOTES_SIM_OPERATION_NAME
constexpr int kOperations = sizeof kOperationNames / sizeof kOperationNames[0];

struct FaultRule {
    unsigned long call;  // 0: every call
    int operation;
    std::uint16_t status;
};

constexpr int kMostRules = 32;
FaultRule rules[kMostRules];
int ruleCount = 0;
// Loading a plan does not reset these: Op@3 means the third call since the process started.
unsigned long callCounts[kOperations];

// These operations return nothing, so they have nothing to fail with.
bool ReturnsNothing(int operation) {
    auto op = static_cast<Operation>(operation);
    return op == Operation::ReleaseCommandLine || op == Operation::StopRuntime ||
           op == Operation::CurrentTimestamp || op == Operation::CurrentZone;
}

// The name is a slice of the setting with no terminator, hence the length compared first.
int OperationNamed(const char* name, std::size_t length) {
    for (int i = 0; i < kOperations; ++i)
        if (std::strlen(kOperationNames[i]) == length && std::strncmp(kOperationNames[i], name, length) == 0)
            return i;
    return -1;
}

// A whole number in decimal or 0x-hex, filling the text exactly.
bool ParseNumber(const char* text, std::size_t length, unsigned long limit, unsigned long* value) {
    if (length == 0 || length > 16) return false;
    char digits[17];
    std::memcpy(digits, text, length);
    digits[length] = '\0';
    bool hex = length > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // strtoul alone would take leading spaces and signs, so each character is checked before it.
    for (std::size_t i = hex ? 2 : 0; i < length; ++i) {
        char c = digits[i];
        bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    char* end = nullptr;
    *value = std::strtoul(digits, &end, hex ? 16 : 10);
    // A value too big for unsigned long comes back as ULONG_MAX, which is over both limits in use.
    return *end == '\0' && *value <= limit;
}

Status Malformed(const char* rule, std::size_t length, const char* problem) {
    SetStatusText(code::kFaultSettingMalformed, "NNOTES_SIM_FAIL is malformed: \"%.*s\" %s",
                  static_cast<int>(length), rule, problem);
    ruleCount = 0;
    return code::kFaultSettingMalformed;
}

Status ParseRule(const char* rule, std::size_t length) {
    const char* equals = static_cast<const char*>(std::memchr(rule, '=', length));
    if (equals == nullptr) return Malformed(rule, length, "is not Op=STATUS or Op@N=STATUS");
    std::size_t nameLength = static_cast<std::size_t>(equals - rule);
    // Only the text before '=' is searched. In "Op@2=7" nameLength goes from 4 to 2, the call is 2
    // and the status 7.
    const char* at = static_cast<const char*>(std::memchr(rule, '@', nameLength));
    if (at != nullptr) nameLength = static_cast<std::size_t>(at - rule);

    int operation = OperationNamed(rule, nameLength);
    if (operation < 0) return Malformed(rule, length, "names no operation of the runtime");
    if (ReturnsNothing(operation)) return Malformed(rule, length, "names an operation that returns nothing");

    unsigned long call = 0;
    if (at != nullptr &&
        (!ParseNumber(at + 1, static_cast<std::size_t>(equals - at - 1), 1000000000UL, &call) || call == 0))
        return Malformed(rule, length, "needs a call number from 1 after @");

    unsigned long status = 0;
    if (!ParseNumber(equals + 1, static_cast<std::size_t>(rule + length - equals - 1), 0xFFFF, &status))
        return Malformed(rule, length, "needs a status from 0 to 65535, in decimal or 0x-hex");

    if (ruleCount == kMostRules) return Malformed(rule, length, "is one rule too many");
    rules[ruleCount++] = {call, operation, static_cast<std::uint16_t>(status)};
    return 0;
}

}  // namespace

Status LoadFaultPlan(const char* setting) {
    ruleCount = 0;
    if (setting == nullptr) return 0;
    // A comma at the end is accepted, but an empty rule between two commas has no '=' and is
    // refused.
    for (const char* rule = setting; *rule != '\0';) {
        std::size_t length = std::strcspn(rule, ",");
        Status status = ParseRule(rule, length);
        if (status != 0) return status;
        rule += length;
        if (*rule == ',') ++rule;
    }
    return 0;
}

bool InjectedFault(Operation op, std::uint16_t* status) {
    int operation = static_cast<int>(op);
    unsigned long call = ++callCounts[operation];
    // The first matching rule wins: with "Op=5,Op@2=6" the second call gets 5.
    for (int i = 0; i < ruleCount; ++i) {
        if (rules[i].operation == operation && (rules[i].call == 0 || rules[i].call == call)) {
            *status = rules[i].status;
            return true;
        }
    }
    return false;
}
