@echo off
rem Sets the Notes clock to the OS time, for Task Scheduler. Put it, and
rem clockmatch-log-date.js, beside clockmatch.exe in the Notes program folder:
rem it runs clockmatch.exe /s from its own folder, adds the run to a log, and
rem ends with a status that says how the run went:
rem   0  the Notes clock was set: a line of the run begins with "Notes time
rem      successfully set to", which clockmatch prints only then
rem   1  clockmatch ran, but the clock was not set; its words are in the log
rem   2  clockmatch failed: the Notes runtime did not start, its output was
rem      lost, or Windows could not start it (nnotes.dll not found, say)
rem   3  the log could not be written, or LOG holds a %; clockmatch was not run
rem Each run also writes one event to the Application log, source
rem clockmatch, through Windows' own eventcreate: information when the clock
rem was set (ID 1), a warning when clockmatch did not set it (2), an error
rem when it failed (3) or was not run (4). Its text is the script's own; the
rem words of the run are in the log. An event that cannot be written is said
rem in the log and changes no status.
rem Usage: clockmatch-hourly.cmd [LOG]
rem        clockmatch-hourly.cmd /register ACCOUNT
rem        clockmatch-hourly.cmd /unregister
rem /register registers the task "clockmatch hourly" to run this script from
rem this folder every hour as ACCOUNT (SYSTEM, or DOMAIN\user, whose password
rem schtasks asks for), from clockmatch-hourly.xml beside it, refused where
rem others may write what the task runs (see :register); /unregister removes
rem it, and exits 1, saying so, where there is none. Both need an
rem administrator.
rem LOG is %ProgramData%\clockmatch\clockmatch.log unless given; its folder is
rem made when missing. Each run adds a line with the date, clockmatch's output,
rem and a line with both statuses. Past 1 MiB the log is renamed LOG.old (the
rem one before is dropped) and a new one begun. LOG.last-run holds the last
rem run's output.
rem Paths are used only in quotes, and messages that name them are written
rem outside parenthesised blocks, which a ")" in a path would end.
setlocal EnableExtensions DisableDelayedExpansion
if /i "%~1"=="/register" goto :register
if /i "%~1"=="/unregister" goto :unregister
rem cmd replaces %NAME% in a command line before the script sees it, so a
rem path that still holds a % may not be the one that was meant.
echo("%~1"| "%SystemRoot%\System32\find.exe" "%%" >nul 2>&1
if not errorlevel 1 goto :percent
set "log=%~1"
if not defined log set "log=%ProgramData%\clockmatch\clockmatch.log"
for %%f in ("%log%") do set "folder=%%~dpf"
if not exist "%folder%" mkdir "%folder%" 2>nul
set "run=%log%.last-run"

call :size before
if not "%before%"=="none" if %before% GEQ 1048576 (
    move /y "%log%" "%log%.old" >nul 2>&1
    call :size before
)

rem The date from Windows Script Host (cscript); where that is turned off,
rem the machine's own %DATE% %TIME%. %SystemRoot% is left unquoted: a quoted
rem first word is not run alike by every cmd in for /f.
set "now="
for /f "delims=" %%t in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-log-date.js" 2^>nul') do set "now=%%t"
if not defined now set "now=%DATE% %TIME%"

rem The log is written if the line about this run makes it longer: a failed
rem redirection does not set the status everywhere.
>>"%log%" echo %now% clockmatch /s
call :size after
if not "%after%"=="%before%" goto :logged
call :event 3
exit /b 3
:logged

rem So is the file of the run's output, if it reads back as just written.
set "marker=not run yet: %now%"
set "written="
>"%run%" echo %marker%
set /p written=<"%run%" 2>nul
if not "%written%"=="%marker%" goto :no_run_file

"%~dp0clockmatch.exe" /s >"%run%" 2>&1
set "status=%ERRORLEVEL%"
type "%run%" >>"%log%" 2>nul
if "%status%"=="0" goto :read_run
set "result=2"
set "meaning=clockmatch failed: the Notes runtime did not start, or the output could not be written"
rem Windows says a DLL was not found (0xC0000135), or was of the other
rem architecture (0xC000007B), whichever DLL it was: beside a nnotes.dll that
rem is there, the first means it, or one it needs, could not be loaded.
set "loaded=nnotes.dll, or another DLL it needs, was not found (0xC0000135)"
if exist "%~dp0nnotes.dll" set "loaded=nnotes.dll is in its folder, but it, or a DLL it needs, could not be loaded (0xC0000135; 0xC000007B would mean it is for the other architecture)"
if "%status%"=="-1073741515" set "meaning=Windows could not start clockmatch: %loaded%"
if "%status%"=="-1073741701" set "meaning=Windows could not start clockmatch: nnotes.dll, or a DLL it needs, is for the other architecture (0xC000007B)"
goto :log_status

:read_run
rem Only a line that begins with the words counts: the same words inside an
rem error line (in the runtime's text, say) say nothing was set. find cannot
rem anchor a match, and Wine's findstr finds nothing, so the first five words
rem of each line are compared here, one at a time: a word is never expanded
rem into the command, so what the runtime wrote cannot become one.
set "set_line="
for /f "usebackq tokens=1-5" %%a in ("%run%") do if "%%a"=="Notes" if "%%b"=="time" if "%%c"=="successfully" if "%%d"=="set" if "%%e"=="to" set "set_line=1"
if not defined set_line goto :not_set
set "result=0"
set "meaning=the Notes clock was set"
goto :log_status

:not_set
set "result=1"
set "meaning=clockmatch ran, but the Notes clock was not set"

:log_status
>>"%log%" echo status: clockmatch %status%, script %result%: %meaning%
call :event %result%
exit /b %result%

:no_run_file
>>"%log%" echo cannot write %run%: clockmatch was not run
>>"%log%" echo status: script 3
call :event 3
exit /b 3

:percent
echo clockmatch-hourly.cmd: the log path "%~1" holds a %%, which cmd may have changed: give one without it
set "log=nul"
call :event 3
exit /b 3

:event
rem One event for the run's status %1, in fixed words: nothing of the run's
rem own (a runtime's text, a path) is put on the command line.
set "where=Its log is named by the scheduled task, by default clockmatch.log in the clockmatch folder of ProgramData."
set "type=INFORMATION"
set "id=1"
set "text=clockmatch set the Notes clock. %where%"
if "%1"=="1" set "type=WARNING"
if "%1"=="1" set "id=2"
if "%1"=="1" set "text=clockmatch ran, but did not set the Notes clock; its words are in its log. %where%"
if "%1"=="2" set "type=ERROR"
if "%1"=="2" set "id=3"
if "%1"=="2" set "text=clockmatch failed: the Notes runtime did not start, its output was lost, or Windows could not start it. %where%"
if "%1"=="3" set "type=ERROR"
if "%1"=="3" set "id=4"
if "%1"=="3" set "text=clockmatch was not run: its log could not be written, or the path given for it holds a percent sign."
if "%1"=="5" set "id=5"
if "%1"=="5" set "text=The clockmatch hourly task was registered; each of its runs writes an event of this source."
set "unwritten="
"%SystemRoot%\System32\eventcreate.exe" /T %type% /ID %id% /L APPLICATION /SO clockmatch /D "%text%" >nul 2>&1
if errorlevel 1 set "unwritten=1"
if defined unwritten >>"%log%" echo the event for this run could not be written to the Application log: eventcreate failed or is missing
exit /b 0

:size
set "%1=none"
if exist "%log%" for %%s in ("%log%") do set "%1=%%~zs"
exit /b 0

:register
rem Registers the task "clockmatch hourly" as ACCOUNT, from
rem clockmatch-hourly.xml with this folder filled in. The task runs the
rem files of this folder, and so nnotes.dll and the DLLs beside it, with
rem ACCOUNT's rights, and writes its log: whoever else may write them could
rem run their code as ACCOUNT. So it is refused unless only SYSTEM,
rem Administrators, TrustedInstaller and ACCOUNT itself may write this folder,
rem each file in it, and the log's folder, which it makes so when missing.
set "account=%~2"
if not defined account goto :register_usage
if not "%~3"=="" goto :register_usage
set "program=%~dp0"
set "program=%program:~0,-1%"
set "system="
for %%s in ("SYSTEM" "NT AUTHORITY\SYSTEM" "S-1-5-18") do if /i "%account%"==%%s set "system=1"
set "log=nul"
set "writer="
set "where="
set "unlisted="
set "said=clockmatch-hourly.cmd: checking who may write %program%, the files in it, and %ProgramData%\clockmatch"
call :say
rem Wine's cmd runs what follows || after a pushd that worked, as well.
pushd "%~dp0" 2>nul
if /i not "%cd%\"=="%~dp0" goto :register_failed
set "object=."
set "shown=%program%"
call :writers
for /f "delims=" %%f in ('dir /b /a-d 2^>nul') do (
    set "object=%%f"
    set "shown=%program%\%%f"
    if not defined writer if not defined unlisted call :writers
)
popd
if not exist "%ProgramData%\clockmatch\" call :make_log_folder
pushd "%ProgramData%" 2>nul
if /i not "%cd%"=="%ProgramData%" goto :register_failed
set "object=clockmatch"
set "shown=%ProgramData%\clockmatch"
if not defined writer if not defined unlisted call :writers
popd
if defined unlisted goto :unlisted
if defined writer goto :other_writer

set "definition="
for /f "tokens=1*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-hourly-task.js" 2^>nul') do if "%%a"=="written" set "definition=%%b"
if not defined definition goto :no_definition
if defined system "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "clockmatch hourly" /RU "%account%" /F
if not defined system "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "clockmatch hourly" /RU "%account%" /RP * /F
set "status=%ERRORLEVEL%"
del "%definition%" 2>nul
if not "%status%"=="0" goto :not_registered
rem The first event of the source makes it, which needs an administrator.
call :event 5
if defined unwritten echo clockmatch-hourly.cmd: the event source clockmatch could not be made: its runs' events will be missing until the script runs once as an administrator
set "said=clockmatch-hourly.cmd: registered the task "clockmatch hourly": %program%\clockmatch-hourly.cmd every hour, as %account%"
call :say
exit /b 0

:not_registered
set "said=clockmatch-hourly.cmd: not registered: schtasks failed (status %status%)"
call :say
exit /b 1

:no_definition
set "said=clockmatch-hourly.cmd: not registered: the task definition could not be written from %program%\clockmatch-hourly.xml to %TEMP% (by clockmatch-hourly-task.js, with Windows Script Host)"
call :say
exit /b 1

:other_writer
set "said=clockmatch-hourly.cmd: not registered: %writer% may write %where%, and a task that runs as %account% would run what they write; let only SYSTEM and Administrators write it, or choose an account among those who may"
call :say
exit /b 1

:unlisted
set "said=clockmatch-hourly.cmd: not registered: icacls did not show who may write %unlisted%, so it cannot be told whether others may"
call :say
exit /b 1

:register_failed
set "said=clockmatch-hourly.cmd: not registered: cannot enter %program% or %ProgramData%"
call :say
exit /b 1

:register_usage
echo Usage: clockmatch-hourly.cmd [LOG]
echo        clockmatch-hourly.cmd /register ACCOUNT
echo        clockmatch-hourly.cmd /unregister
exit /b 1

:unregister
if not "%~2"=="" goto :register_usage
"%SystemRoot%\System32\schtasks.exe" /Query /TN "clockmatch hourly" >nul 2>&1
if errorlevel 1 goto :no_task
"%SystemRoot%\System32\schtasks.exe" /Delete /TN "clockmatch hourly" /F
set "status=%ERRORLEVEL%"
if not "%status%"=="0" goto :not_unregistered
echo clockmatch-hourly.cmd: removed the task "clockmatch hourly"
exit /b 0
:not_unregistered
echo clockmatch-hourly.cmd: the task "clockmatch hourly" was not removed: schtasks failed (status %status%)
exit /b 1
:no_task
echo clockmatch-hourly.cmd: no task "clockmatch hourly" is registered, so none was removed
exit /b 1

:make_log_folder
rem Made with no rights inherited from ProgramData, where every user may
rem add files: SYSTEM and Administrators in full, the account to write its
rem log, Users to read it. A failure here shows in the check that follows.
mkdir "%ProgramData%\clockmatch" 2>nul
set "folder=%ProgramData%\clockmatch"
if defined system "%SystemRoot%\System32\icacls.exe" "%folder%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" >nul 2>&1
if not defined system "%SystemRoot%\System32\icacls.exe" "%folder%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" "%account%:(OI)(CI)M" >nul 2>&1
exit /b 0

:writers
rem Sets "writer" to the first account that icacls shows may write %object%
rem and is none of those allowed, and "where" to %shown%, its full name;
rem "unlisted" to %shown% when icacls showed nothing, as a failed icacls
rem and Wine's, which does nothing, show.
set "listed="
for /f "tokens=1* delims=:" %%a in ('%SystemRoot%\System32\icacls.exe "%object%" 2^>nul') do (
    set "entry=%%a"
    set "rights=%%b"
    if not defined writer call :entry
)
if defined writer if not defined where set "where=%shown%"
if not defined listed set "unlisted=%shown%"
exit /b 0

:entry
rem One line of icacls' listing: "entry" is the account, after %object% on
rem the first line, and "rights" is "(flags)(rights)". Every right but those
rem that only read (and the integrity labels' N?) writes; a DENY entry
rem grants nothing. A right is only letters, so it is expanded as it
rem stands; an account's name is used only in quotes. (Wine's cmd replaces
rem nothing within !name!, so nothing here is expanded late.)
if not defined rights exit /b 0
set "grants=%rights:(= %"
if "%grants%"=="%rights%" exit /b 0
set "listed=1"
set "grants=%grants:)= %"
set "grants=%grants:,= %"
for /f "tokens=* delims= " %%e in ("%entry%") do set "entry=%%e"
set "writes="
set "denied="
for %%t in (%grants%) do (
    set "known="
    for %%r in (I OI CI IO NP N R RX GR GE RD REA X RA RC S NR NW NX DENY) do if /i "%%t"=="%%r" set "known=1"
    if not defined known set "writes=1"
    if /i "%%t"=="DENY" set "denied=1"
)
if defined denied exit /b 0
if not defined writes exit /b 0
for %%n in ("NT AUTHORITY\SYSTEM" "BUILTIN\Administrators" "NT SERVICE\TrustedInstaller" "CREATOR OWNER" "%account%") do (
    if /i "%entry%"==%%n exit /b 0
    if /i "%entry%"=="%object% %%~n" exit /b 0
)
set "writer=%entry%"
exit /b 0

:say
rem Prints "said" as it stands: a path may hold & or ), which an echo of
rem %said% would take for cmd's own.
setlocal EnableDelayedExpansion
echo !said!
endlocal
exit /b 0
