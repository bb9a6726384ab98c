@echo off
rem Sets the Notes clock to the OS time, for Task Scheduler. Put it, and
rem clockmatch-log-date.js, beside clockmatch.exe in the Notes program folder:
rem it runs clockmatch.exe /s /m from its own folder and adds the run to a log.
rem clockmatch-task.cmd beside it registers it as the task "clockmatch hourly".
rem Usage: clockmatch-hourly.cmd [LOG]
rem
rem It ends with one of these statuses, which Task Scheduler shows as the
rem task's Last Run Result, and writes one event to the Application log,
rem source clockmatch, through Windows' own eventcreate:
rem   status  name        event        when
rem   0       was_set     1 info       the Notes clock was set
rem   1       not_set     2 warning    clockmatch ran, but did not set it;
rem                                    its words are in the log
rem   2       failed      3 error      the Notes runtime did not start, the
rem                                    output was lost, or Windows could not
rem                                    start clockmatch (nnotes.dll not found)
rem   3       not_run     4 error      the log's folder is missing (register
rem                                    the task again, which makes it), the
rem                                    log could not be written, its lock
rem                                    could not be made, or LOG holds a %;
rem                                    clockmatch was not run
rem   4       under_way   6 warning    another run with this log was under
rem                                    way; clockmatch was not run
rem Given more than LOG, or a word that begins with /, it prints its usage
rem and exits 3, with no event.
rem (Events 5, 7 and 8 are clockmatch-task.cmd's.) The event's text is the script's
rem own, with, for 0 and 1, what clockmatch /m said of the offset before the
rem set and after it (an interval, "not measured: " and why, or "none" where
rem it printed no line); the words of the run are in the log. An event that cannot be written is said in the log
rem and changes no status.
rem
rem The set is judged by the line clockmatch prints only when the clock was
rem set: see "The success line" in clockmatch-messages.md (doc/messages.md in
rem the source).
rem
rem LOG is %ProgramData%\clockmatch\clockmatch.log unless given. Its folder
rem is never made here: made where anyone may add files, it would let them
rem place what this script then writes as the task's account. Each run adds
rem a line with the date, clockmatch's output, and a line with both
rem statuses. Past 1 MiB the log is renamed LOG.old (the one before is
rem dropped) and a new one begun. LOG.last-run holds the last run's output.
rem A run holds the file LOG.lock open for writing while it runs, which a
rem second cmd cannot open: Windows releases it however the run ends, so
rem no lock is ever left behind. (Wine's cmd takes a handle above 2 for
rem standard output: the locked part prints nothing.) Whoever may open the
rem lock may hold it and stop every run: /register makes the default log's
rem lock with rights of its own.
rem Paths are used only in quotes, and messages that name them are written
rem outside parenthesised blocks, which a ")" in a path would end.
setlocal EnableExtensions DisableDelayedExpansion
set "was_set=0"
set "not_set=1"
set "failed=2"
set "not_run=3"
set "under_way=4"
rem clockmatch's status when the runtime started and stopped (whatever the
rem set did), and what Windows reports for a program it could not start.
set "clockmatch_ran=0"
set "dll_not_found=-1073741515"
set "bad_image=-1073741701"
rem cmd replaces %NAME% in a command line before the script sees it, so a
rem path that still holds a % may not be the one that was meant.
echo("%~1"| "%SystemRoot%\System32\find.exe" "%%" >nul 2>&1
if not errorlevel 1 goto :percent
set "log=%~1"
if defined log if "%log:~0,1%"=="/" goto :usage
if not "%~2"=="" goto :usage
if not defined log set "log=%ProgramData%\clockmatch\clockmatch.log"
for %%f in ("%log%") do set "folder=%%~dpf"
if not exist "%folder%" goto :no_folder
set "run=%log%.last-run"
set "before_set=none"
set "after_set=none"
set "lock=%log%.lock"

rem The date from Windows Script Host (cscript); where that is turned off,
rem the machine's own %DATE% %TIME%. %SystemRoot% is left unquoted: a quoted
rem first word is not run alike by every cmd in for /f.
set "now="
for /f "delims=" %%t in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-log-date.js" 2^>nul') do set "now=%%t"
if not defined now set "now=%DATE% %TIME%"

rem A refused redirection leaves ERRORLEVEL as it was under Wine, and says
rem nothing to && or ||: the locked part tells that it ran.
set "locked="
call :locked 2>nul 9>>"%lock%"
if defined locked exit /b %result%
rem Held by another run, the lock is a file that cannot be opened; a
rem folder, or nothing at all, means it could not be made. (Wine finds
rem "FILE\" of a file, so the attributes tell.)
set "attributes=-"
for %%l in ("%lock%") do set "attributes=%%~al-"
if "%attributes%"=="-" goto :no_lock
if "%attributes:~0,1%"=="d" goto :no_lock
set "said=clockmatch-hourly.cmd: another run is under way with the log %log% (it holds %lock% open while it runs): this one did not run clockmatch"
call :say
set "log=nul"
call :event %under_way%
exit /b %under_way%

:no_lock
set "said=clockmatch-hourly.cmd: cannot make the lock %lock% (a file): clockmatch was not run"
call :say
set "log=nul"
call :event %not_run%
exit /b %not_run%

:locked
set "locked=1"
call :run
set "result=%ERRORLEVEL%"
exit /b 0

:run
call :size before
if "%before%"=="none" goto :rotated
if %before% LSS 1048576 goto :rotated
move /y "%log%" "%log%.old" >nul 2>&1
call :size before
:rotated

rem The log is written if the line about this run makes it longer: a failed
rem redirection does not set the status everywhere.
>>"%log%" echo %now% clockmatch /s /m
call :size after
if not "%after%"=="%before%" goto :logged
call :event %not_run%
exit /b %not_run%
:logged

rem So is the file of the run's output, if it reads back as just written.
set "marker=not run yet: %now%"
set "written="
>"%run%" echo %marker%
for /f "usebackq delims=" %%w in ("%run%") do set "written=%%w"
if not "%written%"=="%marker%" goto :no_run_file

"%~dp0clockmatch.exe" /s /m >"%run%" 2>&1
set "status=%ERRORLEVEL%"
type "%run%" >>"%log%" 2>nul
if "%status%"=="%clockmatch_ran%" goto :read_run
set "result=%failed%"
set "meaning=clockmatch failed: the Notes runtime did not start, or the output could not be written"
rem Windows says a DLL was not found (0xC0000135), or was of the other
rem architecture (0xC000007B), whichever DLL it was: beside a nnotes.dll that
rem is there, the first means it, or one it needs, could not be loaded.
set "loaded=nnotes.dll, or another DLL it needs, was not found (0xC0000135)"
if exist "%~dp0nnotes.dll" set "loaded=nnotes.dll is in its folder, but it, or a DLL it needs, could not be loaded (0xC0000135; 0xC000007B would mean it is for the other architecture)"
if "%status%"=="%dll_not_found%" set "meaning=Windows could not start clockmatch: %loaded%"
if "%status%"=="%bad_image%" set "meaning=Windows could not start clockmatch: nnotes.dll, or a DLL it needs, is for the other architecture (0xC000007B)"
goto :log_status

:read_run
rem Only a line that begins with the words counts: the same words inside an
rem error line (in the runtime's text, say) say nothing was set. find cannot
rem anchor a match, and Wine's findstr finds nothing, so the first five words
rem of each line are compared here, one at a time: a word is never expanded
rem into the command, so what the runtime wrote cannot become one.
set "set_line="
for /f "usebackq tokens=1-5" %%a in ("%run%") do if "%%a"=="Notes" if "%%b"=="time" if "%%c"=="successfully" if "%%d"=="set" if "%%e"=="to" set "set_line=1"
rem The offsets before the set and after it, for the event: the rest of the
rem first and second lines that begin "Notes clock offset", measured or not,
rem which clockmatch alone begins a line with (a runtime's text never begins
rem one), in its own fixed words and figures.
set "before_set=none"
set "after_set=none"
set "offsets=0"
for /f "usebackq tokens=1-3*" %%a in ("%run%") do if "%%a"=="Notes" if "%%b"=="clock" call :offset "%%c" "%%d"
if not defined set_line goto :not_set
set "result=%was_set%"
set "meaning=the Notes clock was set"
goto :log_status

:not_set
set "result=%not_set%"
set "meaning=clockmatch ran, but the Notes clock was not set"

:log_status
>>"%log%" echo status: clockmatch %status%, script %result%: %meaning%
call :event %result%
exit /b %result%

:no_run_file
set "said=cannot write %run%: clockmatch was not run"
call :say >>"%log%"
>>"%log%" echo status: script %not_run%
call :event %not_run%
exit /b %not_run%

:no_folder
set "said=clockmatch-hourly.cmd: the log's folder %folder% is missing: clockmatch was not run; register the task again (clockmatch-task.cmd /register ACCOUNT), which makes the default one with rights of its own"
call :say
set "log=nul"
call :event %not_run%
exit /b %not_run%

:percent
echo clockmatch-hourly.cmd: the log path "%~1" holds a %%, which cmd may have changed: give one without it
set "log=nul"
call :event %not_run%
exit /b %not_run%

:usage
echo Usage: clockmatch-hourly.cmd [LOG]
echo (clockmatch-task.cmd beside it registers the task, and removes it)
exit /b %not_run%

:event
rem One event for the run's status %1, in fixed words: nothing of the run's
rem own (a runtime's text, a path) is put on the command line.
set "where=Its log is named by the scheduled task, by default clockmatch.log in the clockmatch folder of ProgramData."
set "type=INFORMATION"
set "id=1"
set "measured=Its offset from the OS clock before the set: %before_set%; after it: %after_set%."
set "text=clockmatch set the Notes clock. %measured% %where%"
if "%1"=="%not_set%" set "type=WARNING"
if "%1"=="%not_set%" set "id=2"
if "%1"=="%not_set%" set "text=clockmatch ran, but did not set the Notes clock; its words are in its log. %measured% %where%"
if "%1"=="%failed%" set "type=ERROR"
if "%1"=="%failed%" set "id=3"
if "%1"=="%failed%" set "text=clockmatch failed: the Notes runtime did not start, its output was lost, or Windows could not start it. %where%"
if "%1"=="%not_run%" set "type=ERROR"
if "%1"=="%not_run%" set "id=4"
if "%1"=="%not_run%" set "text=clockmatch was not run: its log's folder is missing (registering the task again makes it), its log could not be written, its lock could not be made, or the path given for it holds a percent sign."
if "%1"=="%under_way%" set "type=WARNING"
if "%1"=="%under_way%" set "id=6"
if "%1"=="%under_way%" set "text=clockmatch was not run: another run of the task's script with the same log was under way."
set "unwritten="
"%SystemRoot%\System32\eventcreate.exe" /T %type% /ID %id% /L APPLICATION /SO clockmatch /D "%text%" >nul 2>&1
if errorlevel 1 set "unwritten=1"
if defined unwritten >>"%log%" echo the event for this run could not be written to the Application log: eventcreate failed or is missing
exit /b 0

:offset
rem Takes the rest %2 of a line whose third word %1 is "offset:" (a figure,
rem "+0.4994 s (+-0.4446 s)") or "offset" ("not measured: REASON") as the
rem next offset, by its place: the first is before the set, the second after.
if not "%~1"=="offset:" if not "%~1"=="offset" exit /b 0
set /a "offsets+=1"
if "%offsets%"=="1" set "before_set=%~2"
if "%offsets%"=="2" set "after_set=%~2"
exit /b 0

:size
set "%1=none"
if exist "%log%" for %%s in ("%log%") do set "%1=%%~zs"
exit /b 0
:say
rem Prints "said" as it stands: a path may hold & or ), which an echo of
rem %said% would take for cmd's own.
setlocal EnableDelayedExpansion
echo !said!
endlocal
exit /b 0
