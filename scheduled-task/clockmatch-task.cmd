@echo off
rem Registers and removes the task "clockmatch hourly", which runs
rem clockmatch-hourly.cmd beside this script every hour. Put it beside
rem clockmatch.exe in the Notes program folder with clockmatch-hourly.cmd,
rem clockmatch-hourly.xml, clockmatch-hourly-task.js and
rem clockmatch-writers.js, and run it as an administrator.
rem Usage: clockmatch-task.cmd /register ACCOUNT
rem        clockmatch-task.cmd /unregister
rem /register registers the task to run as ACCOUNT (SYSTEM, or
rem DOMAIN\user, whose password schtasks asks for), from
rem clockmatch-hourly.xml with this folder filled in, replacing a task of
rem that name. The task runs the files of this folder, and so nnotes.dll and
rem the DLLs beside it, with ACCOUNT's rights, and writes its log in
rem %ProgramData%\clockmatch: whoever else may write them could run their
rem code as ACCOUNT. So it is refused unless only SYSTEM, Administrators,
rem TrustedInstaller and ACCOUNT may write this folder, each file in it and
rem the log's folder, which it makes, with rights of its own, when missing
rem (clockmatch-writers.js says how that is judged). Its first event, ID 5
rem of the source clockmatch in the Application log, makes the source.
rem /unregister removes the task.
rem Statuses:
rem   0  done: registered, or removed
rem   1  not done: the line before says why (refused, usage, no such task,
rem      schtasks failed)
setlocal EnableExtensions DisableDelayedExpansion
set "done=0"
set "not_done=1"
rem What schtasks exits with when it did what it was asked.
set "schtasks_done=0"
if /i "%~1"=="/register" goto :register
if /i "%~1"=="/unregister" goto :unregister
goto :usage

:register
set "account=%~2"
if not defined account goto :usage
if not "%~3"=="" goto :usage
set "program=%~dp0"
set "program=%program:~0,-1%"
set "logs=%ProgramData%\clockmatch"
set "system="
for %%s in ("SYSTEM" "NT AUTHORITY\SYSTEM" "S-1-5-18") do if /i "%account%"==%%s set "system=1"
set "said=clockmatch-task.cmd: checking who may write %program%, the files in it, and %logs%"
call :say
if not exist "%logs%\" call :make_log_folder
set "finding="
for /f "tokens=1*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-writers.js" "%account%" "%program%" "%logs%" 2^>nul') do if "%%a"=="written" set "finding=%%b"
if not defined finding goto :unchecked
set "writer="
set "where="
set "unlisted="
set "unknown="
set "none="
for /f "usebackq tokens=1*" %%a in ("%finding%") do (
    if "%%a"=="writer" set "writer=%%b"
    if "%%a"=="where-folder" set "where=%program%"
    if "%%a"=="where-file" set "where=%program%\%%b"
    if "%%a"=="where-log" set "where=%logs%"
    if "%%a"=="unlisted-folder" set "unlisted=%program%"
    if "%%a"=="unlisted-file" set "unlisted=%program%\%%b"
    if "%%a"=="unlisted-log" set "unlisted=%logs%"
    if "%%a"=="unknown" set "unknown=1"
    if "%%a"=="none" set "none=1"
)
del "%finding%" 2>nul
if defined unlisted goto :unlisted
if defined unknown goto :unknown
if defined writer goto :other_writer
if not defined none goto :unchecked

set "definition="
for /f "tokens=1*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-hourly-task.js" 2^>nul') do if "%%a"=="written" set "definition=%%b"
if not defined definition goto :no_definition
if defined system "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "clockmatch hourly" /RU "%account%" /F
if not defined system "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "clockmatch hourly" /RU "%account%" /RP * /F
set "status=%ERRORLEVEL%"
del "%definition%" 2>nul
if not "%status%"=="%schtasks_done%" goto :not_registered
rem The first event of the source makes it, which needs an administrator.
"%SystemRoot%\System32\eventcreate.exe" /T INFORMATION /ID 5 /L APPLICATION /SO clockmatch /D "The clockmatch hourly task was registered; each of its runs writes an event of this source." >nul 2>&1
if errorlevel 1 echo clockmatch-task.cmd: the event source clockmatch could not be made: its runs' events will be missing until clockmatch-hourly.cmd runs once as an administrator
set "said=clockmatch-task.cmd: registered the task "clockmatch hourly": %program%\clockmatch-hourly.cmd every hour, as %account%"
call :say
exit /b %done%

:not_registered
set "said=clockmatch-task.cmd: not registered: schtasks failed (status %status%)"
call :say
exit /b %not_done%

:no_definition
set "said=clockmatch-task.cmd: not registered: the task definition could not be written from %program%\clockmatch-hourly.xml to %TEMP% (by clockmatch-hourly-task.js, with Windows Script Host)"
call :say
exit /b %not_done%

:unchecked
set "said=clockmatch-task.cmd: not registered: who may write %program% could not be checked (by clockmatch-writers.js, with Windows Script Host)"
call :say
exit /b %not_done%

:other_writer
set "said=clockmatch-task.cmd: not registered: %writer% may write %where%, and a task that runs as %account% would run what they write; let only SYSTEM and Administrators write it, or choose an account among those who may"
call :say
exit /b %not_done%

:unlisted
set "said=clockmatch-task.cmd: not registered: icacls did not show who may write %unlisted%, so it cannot be told whether others may"
call :say
exit /b %not_done%

:unknown
set "said=clockmatch-task.cmd: not registered: icacls knows no account %account%"
call :say
exit /b %not_done%

:usage
echo Usage: clockmatch-task.cmd /register ACCOUNT
echo        clockmatch-task.cmd /unregister
exit /b %not_done%

:unregister
if not "%~2"=="" goto :usage
"%SystemRoot%\System32\schtasks.exe" /Query /TN "clockmatch hourly" >nul 2>&1
if errorlevel 1 goto :no_task
"%SystemRoot%\System32\schtasks.exe" /Delete /TN "clockmatch hourly" /F
set "status=%ERRORLEVEL%"
if not "%status%"=="%schtasks_done%" goto :not_unregistered
echo clockmatch-task.cmd: removed the task "clockmatch hourly"
exit /b %done%
:not_unregistered
echo clockmatch-task.cmd: the task "clockmatch hourly" was not removed: schtasks failed (status %status%)
exit /b %not_done%
:no_task
echo clockmatch-task.cmd: no task "clockmatch hourly" is registered, so none was removed
exit /b %not_done%

:make_log_folder
rem Made with no rights inherited from ProgramData, where every user may
rem add files: SYSTEM and Administrators in full, the account to write its
rem log, Users to read it. A failure here shows in the check that follows.
mkdir "%logs%" 2>nul
if defined system "%SystemRoot%\System32\icacls.exe" "%logs%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" >nul 2>&1
if not defined system "%SystemRoot%\System32\icacls.exe" "%logs%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" "%account%:(OI)(CI)M" >nul 2>&1
exit /b 0

:say
rem Prints "said" as it stands: a path or a name may hold & or ), which an
rem echo of %said% would take for cmd's own.
setlocal EnableDelayedExpansion
echo !said!
endlocal
exit /b 0
