/*
 * Passes a schedule change to the system first and, once that is accepted, moves the schedule's
 * name between the configurations' records.
 */
#include "common/ScheduleSetting.h"

#include "common/ScheduleRecords.h"
#include "common/ScheduleText.h"

namespace trelvani::common {

bool ApplySchedule(const std::string& recordFolder, const platform::ScheduleRequest& request,
                   std::string* why) {
    // What the name ran before: that configuration's record must not keep the name.
    const auto before = platform::ReadSchedule(request.name);
    if (!platform::SetSchedule(request, why))
        return false;
    const auto forget = [&](const std::string& configFile) {
        // A record that has meanwhile taken another name keeps it.
        if (!configFile.empty() && ReadScheduleRecord(recordFolder, configFile).name == request.name)
            RecordSchedule(recordFolder, configFile, {}, {});
    };
    if (before && before->configFile != request.configFile)
        forget(before->configFile);
    if (request.when.kind == platform::ScheduleKind::Off)
        forget(request.configFile);
    else
        RecordSchedule(recordFolder, request.configFile, request.name, ScheduleWords(request.when));
    // A record that could not be written does not change the result, which speaks for the system's
    // schedule alone.
    return true;
}

} // namespace trelvani::common
