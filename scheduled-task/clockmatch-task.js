// What clockmatch-task.cmd asks of Windows Script Host, one command a run:
//   cscript //nologo clockmatch-task.js writers ACCOUNT FOLDER LOG_FOLDER
//   cscript //nologo clockmatch-task.js definition [SID]
//   cscript //nologo clockmatch-task.js find FOLDER
// Each prints its answer as its last line, which the script takes rather
// than the status: a Windows Script Host that failed may still exit 0.
//
// writers: whether anyone but the accounts allowed may write what the
// hourly task runs. The task runs the files of FOLDER (clockmatch.exe,
// nnotes.dll and the DLLs beside them) as ACCOUNT and writes its log in
// LOG_FOLDER, so whoever else may write those could run their code as
// ACCOUNT. It reads with icacls who may write FOLDER, each file in it and
// LOG_FOLDER, writes one of these lines to a new file in TEMP, and prints
// "written" and the file's path:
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
//
// definition: writes the task definition clockmatch-hourly.xml beside this
// file, with the [FOLDER] its command begins with replaced by this file's
// folder, to a new file in TEMP, and prints "written" and its path. Given
// the SID of an account Task Scheduler runs with no password (SYSTEM,
// LOCAL SERVICE, NETWORK SERVICE), the principal is that account by its
// SID, logged on as a service account; else the template's password
// logon, whose account schtasks /RU names. The file is made anew, never
// written over, and in UTF-16 with a byte-order mark, as Task Scheduler's
// own definitions are.
//
// find: which task runs FOLDER\clockmatch-hourly.cmd, by the action of
// each task of the names the script gives ("clockmatch hourly", then
// "clockmatch hourly 2" to "clockmatch hourly 4", as schtasks /Query /XML
// shows them): "found SID NAME" (SID is "password" for a password logon),
// or else "free - NAME", the first name no task has, or "full".
var files = new ActiveXObject("Scripting.FileSystemObject");
var shell = new ActiveXObject("WScript.Shell");
var icacls = files.BuildPath(files.GetSpecialFolder(1).Path, "icacls.exe");
var temporary = files.GetSpecialFolder(2).Path;
var allowedSids = ["S-1-5-18", "S-1-5-32-544", "S-1-3-0",
                   "S-1-5-80-956008885-3418522649-1831038044-1850803977-2227349681"];
var readingOnly = {I: 1, OI: 1, CI: 1, IO: 1, NP: 1, N: 1, R: 1, RX: 1, GR: 1, GE: 1, RD: 1, REA: 1, X: 1,
                   RA: 1, RC: 1, S: 1, NR: 1, NW: 1, NX: 1};
var asBytes = 0, asUnicode = -1, forReading = 1, forWriting = 2, waitForIt = true, hidden = 0;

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

// The answer in a new file in TEMP, and "written" with its path.
function written(text) {
    var path = newFile("clockmatch-task-");
    if (path == null) WScript.Quit(1);
    var out = files.OpenTextFile(path, forWriting, false, asBytes);
    out.Write(text);
    out.Close();
    WScript.Echo("written " + path);
}

var serviceSids = {"S-1-5-18": 1, "S-1-5-19": 1, "S-1-5-20": 1};

function xmlText(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function plainText(text) {
    return text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"").replace(/&apos;/g, "'")
        .replace(/&amp;/g, "&");
}

// The definition, as the lines above say, or null.
function definition(sid) {
    var folder = files.GetParentFolderName(WScript.ScriptFullName);
    var template = files.OpenTextFile(files.BuildPath(folder, "clockmatch-hourly.xml"), forReading, false, asUnicode);
    var text = template.ReadAll();
    template.Close();
    var parts = text.split("<Command>[FOLDER]\\");
    var logon = "<LogonType>Password</LogonType>";
    if (parts.length != 2 || text.split(logon).length != 2) return null;
    text = parts.join("<Command>" + xmlText(folder.replace(/\\$/, "")) + "\\");
    if (sid) text = text.replace(logon, "<UserId>" + sid + "</UserId>\r\n      <LogonType>ServiceAccount</LogonType>");
    return text;
}

function writeDefinition(sid) {
    var text = sid && !serviceSids[sid] ? null : definition(sid);
    if (text == null) WScript.Quit(1);
    for (var attempt = 0; attempt < 100; ++attempt) {
        var path = files.BuildPath(temporary, "clockmatch-hourly-" + Math.floor(Math.random() * 1000000000) + ".xml");
        var made = null;
        try {
            made = files.CreateTextFile(path, false, true);
        } catch (taken) {
            continue;
        }
        made.Write(text);
        made.Close();
        WScript.Echo("written " + path);
        WScript.Quit(0);
    }
    WScript.Quit(1);
}

// The task of one name, as schtasks shows its definition: {command, sid},
// or null for no task of that name. A definition may come in the ANSI code
// page or in UTF-16.
function taskOf(name) {
    var done = run(temporary, quoted(files.BuildPath(files.GetSpecialFolder(1).Path, "schtasks.exe")) +
                   " /Query /TN " + quoted(name) + " /XML");
    if (done == null || done.status != 0) return null;
    var text = done.lines.join("\n").replace(/\u0000/g, "");
    var command = /<Command>\s*"?([^<"]*)"?\s*<\/Command>/.exec(text);
    var user = /<UserId>\s*([^<\s]*)\s*<\/UserId>/.exec(text);
    var password = /<LogonType>\s*Password\s*<\/LogonType>/.test(text);
    var sid = user && !password && serviceSids[user[1].toUpperCase()] ? user[1].toUpperCase() : "password";
    return {command: command ? plainText(command[1]) : "", sid: sid};
}

function found(folder) {
    var script = (folder.replace(/\\$/, "") + "\\clockmatch-hourly.cmd").toLowerCase();
    var free = null;
    var names = ["clockmatch hourly", "clockmatch hourly 2", "clockmatch hourly 3", "clockmatch hourly 4"];
    for (var i = 0; i < names.length; ++i) {
        var task = taskOf(names[i]);
        if (task == null && free == null) free = names[i];
        if (task != null && task.command.toLowerCase() == script) return "found " + task.sid + " " + names[i];
    }
    return free == null ? "full" : "free - " + free;
}

var command = WScript.Arguments.length > 0 ? WScript.Arguments(0) : "";
if (command == "writers" && WScript.Arguments.length == 4)
    written(finding(WScript.Arguments(1), WScript.Arguments(2), WScript.Arguments(3)) + "\r\n");
else if (command == "definition" && WScript.Arguments.length <= 2)
    writeDefinition(WScript.Arguments.length == 2 ? WScript.Arguments(1).toUpperCase() : "");
else if (command == "find" && WScript.Arguments.length == 2)
    WScript.Echo(found(WScript.Arguments(1)));
else
    WScript.Quit(1);
