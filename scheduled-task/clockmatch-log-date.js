// Prints the local time as "2026-12-21 04:53:43 +01:00", for the scheduled
// task's log: sortable, and the same whatever the machine's date format,
// unlike cmd's %DATE% and %TIME%. The offset tells apart the two runs of the
// hour that repeats when daylight saving time ends.
function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
}
var now = new Date();
var east = -now.getTimezoneOffset();
var offset = (east < 0 ? "-" : "+") + twoDigits(Math.floor(Math.abs(east) / 60)) + ":" + twoDigits(Math.abs(east) % 60);
WScript.Echo(now.getFullYear() + "-" + twoDigits(now.getMonth() + 1) + "-" + twoDigits(now.getDate()) + " " +
             twoDigits(now.getHours()) + ":" + twoDigits(now.getMinutes()) + ":" + twoDigits(now.getSeconds()) +
             " " + offset);
