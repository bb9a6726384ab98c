// Writes the task definition clockmatch-hourly.xml beside this file, with
// the [FOLDER] its command begins with replaced by this file's folder, to a
// new file in TEMP, for clockmatch-task.cmd /register, and prints
// "written" and the file's path once it is complete: a Windows Script Host
// that failed may still exit 0, so the script takes that line, not the
// status, as success. The file is made anew, never written over (a name
// that exists is passed by), and in UTF-16 with a byte-order mark, as Task
// Scheduler's own definitions are.
var files = new ActiveXObject("Scripting.FileSystemObject");
var folder = files.GetParentFolderName(WScript.ScriptFullName);
var asUnicode = -1, forReading = 1, temporaryFolder = 2;
var template = files.OpenTextFile(files.BuildPath(folder, "clockmatch-hourly.xml"), forReading, false, asUnicode);
var text = template.ReadAll();
template.Close();
var parts = text.split("<Command>[FOLDER]\\");
if (parts.length != 2) WScript.Quit(1);
var inXml = folder.replace(/\\$/, "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
var temporary = files.GetSpecialFolder(temporaryFolder).Path;
for (var attempt = 0; attempt < 100; ++attempt) {
    var path = files.BuildPath(temporary, "clockmatch-hourly-" + Math.floor(Math.random() * 1000000000) + ".xml");
    var definition = null;
    try {
        definition = files.CreateTextFile(path, false, true);
    } catch (taken) {
        continue;
    }
    definition.Write(parts.join("<Command>" + inXml + "\\"));
    definition.Close();
    WScript.Echo("written " + path);
    WScript.Quit(0);
}
WScript.Quit(1);
