// Finds whether anyone but the accounts allowed may write what the hourly
// task runs, for clockmatch-task.cmd /register:
//   cscript //nologo clockmatch-writers.js ACCOUNT FOLDER LOG_FOLDER
// The task runs the files of FOLDER (clockmatch.exe, nnotes.dll and the
// DLLs beside them) as ACCOUNT and writes its log in LOG_FOLDER, so whoever
// else may write those could run their code as ACCOUNT. It reads with
// icacls who may write FOLDER, each file in it and LOG_FOLDER, writes one
// of these lines to a new file in TEMP, and prints "written" and the
// file's path:
//   "none"              only the accounts allowed may;
//   "writer NAME"       NAME may write, as icacls shows it, and then what:
//                       "where-folder", "where-file FILE" or "where-log";
//   "unlisted-folder", "unlisted-file FILE", "unlisted-log"
//                       icacls showed no rights for it (as a failed
//                       icacls, and Wine's, which does nothing);
//   "unknown"           icacls could not grant ACCOUNT a right: it knows no
//                       such account.
// (The script names the folders itself, in its own code page.)
// The accounts allowed are SYSTEM, Administrators, TrustedInstaller,
// CREATOR OWNER (whoever makes a file, who could write the folder already)
// and ACCOUNT. icacls names accounts in the language of Windows, so theirs
// are found from their security identifiers: icacls grants each a right to
// a new file of this script's, with nothing inherited, and lists it. Every
// right but those that only read counts as writing; a denying entry grants
// nothing. icacls' listings pass through files, read and written byte for
// byte, so that a name reaches the script's message as icacls wrote it.
var files = new ActiveXObject("Scripting.FileSystemObject");
var shell = new ActiveXObject("WScript.Shell");
var icacls = files.BuildPath(files.GetSpecialFolder(1).Path, "icacls.exe");
var temporary = files.GetSpecialFolder(2).Path;
var allowedSids = ["S-1-5-18", "S-1-5-32-544", "S-1-3-0",
                   "S-1-5-80-956008885-3418522649-1831038044-1850803977-2227349681"];
var readingOnly = {I: 1, OI: 1, CI: 1, IO: 1, NP: 1, N: 1, R: 1, RX: 1, GR: 1, GE: 1, RD: 1, REA: 1, X: 1,
                   RA: 1, RC: 1, S: 1, NR: 1, NW: 1, NX: 1};
var asBytes = 0, forReading = 1, forWriting = 2, waitForIt = true, hidden = 0;

function quoted(text) {
    return "\"" + text + "\"";
}

// A new, empty file in TEMP, or null.
function newFile(prefix) {
    for (var attempt = 0; attempt < 100; ++attempt) {
        var path = files.BuildPath(temporary, prefix + Math.floor(Math.random() * 1000000000) + ".txt");
        try {
            files.CreateTextFile(path, false, false).Close();
            return path;
        } catch (taken) {
        }
    }
    return null;
}

// {status, lines} of a command run by cmd in folder, its output passed
// through a file of this script's (Wine's Exec gives no output to read);
// null when there was no file for it.
function run(folder, command) {
    var output = newFile("clockmatch-output-");
    if (output == null) return null;
    shell.CurrentDirectory = folder;
    var status = shell.Run("cmd /c \"" + command + " >" + quoted(output) + " 2>nul\"", hidden, waitForIt);
    var read = files.OpenTextFile(output, forReading, false, asBytes);
    var text = read.AtEndOfStream ? "" : read.ReadAll().replace(/\r?\n$/, "");
    read.Close();
    files.DeleteFile(output, true);
    return {status: status, lines: text == "" ? [] : text.split(/\r?\n/)};
}

// The entries icacls lists for name in folder, as {name, rights}: the name
// as icacls shows it, the rights as words. icacls is run in folder, so
// that its first line begins with name alone, which is the file's or ".".
function entriesOf(folder, name) {
    var done = run(folder, quoted(icacls) + " " + quoted(name));
    var lines = done == null ? [] : done.lines;
    var entries = [];
    for (var i = 0; i < lines.length; ++i) {
        var line = i == 0 ? lines[0].substr(name.length + 1) : lines[i];
        var at = line.indexOf(":(");
        if (at < 0) continue;
        var rights = line.substr(at + 1).replace(/[()]/g, " ").split(/[ ,]+/);
        entries.push({name: line.substr(0, at).replace(/^\s+/, ""), rights: rights});
    }
    return entries;
}

function writes(rights) {
    var any = false;
    for (var i = 0; i < rights.length; ++i) {
        var right = rights[i].toUpperCase();
        if (right == "DENY") return false;
        if (right != "" && !readingOnly[right]) any = true;
    }
    return any;
}

// The names icacls shows for the allowed accounts, lowercased, as keys;
// null when it could not grant them a right.
function allowedNames(account) {
    var probe = newFile("clockmatch-accounts-");
    if (probe == null) return null;
    var grants = [];
    for (var i = 0; i < allowedSids.length; ++i) grants.push("*" + allowedSids[i] + ":(R)");
    grants.push(quoted(account + ":(R)"));
    var done = run(temporary, quoted(icacls) + " " + quoted(probe) + " /inheritance:r /grant:r " + grants.join(" "));
    var entries = done != null && done.status == 0 ? entriesOf(temporary, files.GetFileName(probe)) : [];
    files.DeleteFile(probe, true);
    if (entries.length == 0) return null;
    var names = {};
    for (var j = 0; j < entries.length; ++j) names[entries[j].name.toLowerCase()] = 1;
    return names;
}

// The names of the files in folder, as dir writes them (Wine's folders
// give no Enumerator); none when dir could not say.
function filesIn(folder) {
    var done = run(folder, "dir /b /a-d");
    return done == null ? [] : done.lines;
}

// The finding, as the lines above.
function finding(account, folder, logFolder) {
    var objects = [[folder, ".", "-folder"]];
    var names = filesIn(folder);
    if (names.length == 0) return "unlisted-folder";
    for (var n = 0; n < names.length; ++n) objects.push([folder, names[n], "-file " + names[n]]);
    objects.push([files.GetParentFolderName(logFolder), files.GetFileName(logFolder), "-log"]);
    var allowed = null;
    for (var o = 0; o < objects.length; ++o) {
        var entries = entriesOf(objects[o][0], objects[o][1]);
        if (entries.length == 0) return "unlisted" + objects[o][2];
        if (allowed == null) allowed = allowedNames(account);
        if (allowed == null) return "unknown";
        for (var e = 0; e < entries.length; ++e) {
            if (writes(entries[e].rights) && !allowed[entries[e].name.toLowerCase()])
                return "writer " + entries[e].name + "\r\nwhere" + objects[o][2];
        }
    }
    return "none";
}

var said = finding(WScript.Arguments(0), WScript.Arguments(1), WScript.Arguments(2));
var path = newFile("clockmatch-writers-");
if (path == null) WScript.Quit(1);
var out = files.OpenTextFile(path, forWriting, false, asBytes);
out.Write(said + "\r\n");
out.Close();
WScript.Echo("written " + path);
