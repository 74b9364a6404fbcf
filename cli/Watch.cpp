#include "cli/Watch.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "cli/Console.h"
#include "cli/Convert.h"
#include "cli/ErrorLines.h"
#include "platform/FolderWatch.h"
#include "platform/SysUtils.h"
#include "texture/EditWatch.h"

namespace {

// How long the next wait may last: until the next check of a changed
// picture, rounded up to the millisecond; no limit while nothing changed.
std::optional<std::chrono::milliseconds> WaitFor(const TEditWatch& watch)
{
    const std::optional<TWatchTime> next = watch.NextCheck();
    if (!next) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyWatchClock().Now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::string FoldersText(std::size_t count)
{
    return CountText(static_cast<std::int64_t>(count), "folder", "folders");
}

}  // namespace

int RunWatch(const TWatchOptions& options, const TConsole& console)
{
    std::unique_ptr<TFolderWatcher> watcher;
    try {
        watcher = MakeFolderWatcher();
    } catch (const Exception&) {
        console.Err(ErrorLineOf("blokconv"));
        return 1;
    }
    TInterruptWake interrupt(*watcher);
    TEditWatch watch(*watcher, {options.QuietTime, options.Recursive, options.PackNow});
    for (const std::string& path : options.Paths) {
        try {
            watch.Add(path);
        } catch (const Exception&) {
            console.Err(ErrorLineOf(path));
            return 1;
        }
    }
    // Scripts wait for this line before they change anything.
    console.Err("blokconv: watching " + FoldersText(watch.FolderCount()) + " for saved pictures; Ctrl+C ends");
    try {
        for (;;) {
            for (const TBatchFile& picture : watch.Due()) {
                // A picture packed while still open is packed again once
                // closed: --once waits for that pack.
                if (PackSavedPicture(picture, console) && options.Once && !picture.StillOpen) return 0;
                if (interrupt.Interrupted()) break;
            }
            if (interrupt.Interrupted()) return interrupt.EndAsInterrupted();
            for (const TUnwatchedFolder& folder : watch.Take(watcher->Wait(WaitFor(watch)))) {
                console.Err(FileErrorLine(folder.Folder, folder.Message, folder.Reason));
            }
        }
    } catch (const TStdoutError& error) {
        console.Err(StdoutErrorLine(error));
    } catch (const Exception&) {
        // A folder named to watch that came back and cannot be watched.
        console.Err(ErrorLineOf("blokconv"));
    }
    return 1;
}
