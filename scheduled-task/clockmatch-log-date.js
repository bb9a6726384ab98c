// Prints the local time as "2026-12-21 04:53:43 +01:00", for the scheduled
// task's log: sortable, and the same whatever the machine's date format,
// unlike cmd's %DATE% and %TIME%. The offset tells apart the two runs of the
// hour that repeats when daylight saving time ends. Given the path of the
// file a run leaves in its lock folder, it then prints "stale" when that
// file was written more than 15 minutes ago: longer than Task Scheduler
// lets a run last, so the run that wrote it was stopped before it could
// remove it. (A file, as Wine gives no folder's dates.)
function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
}
var now = new Date();
var east = -now.getTimezoneOffset();
var offset = (east < 0 ? "-" : "+") + twoDigits(Math.floor(Math.abs(east) / 60)) + ":" + twoDigits(Math.abs(east) % 60);
WScript.Echo(now.getFullYear() + "-" + twoDigits(now.getMonth() + 1) + "-" + twoDigits(now.getDate()) + " " +
             twoDigits(now.getHours()) + ":" + twoDigits(now.getMinutes()) + ":" + twoDigits(now.getSeconds()) +
             " " + offset);
var staleAfterMilliseconds = 15 * 60 * 1000;
var files = new ActiveXObject("Scripting.FileSystemObject");
if (WScript.Arguments.length == 1 && files.FileExists(WScript.Arguments(0)) &&
        now - new Date(files.GetFile(WScript.Arguments(0)).DateLastModified) > staleAfterMilliseconds)
    WScript.Echo("stale");
