@echo off
rem Registers and removes the hourly task, which runs clockmatch-hourly.cmd
rem beside this script every hour. Put it beside clockmatch.exe in the Notes
rem program folder with clockmatch-hourly.cmd, clockmatch-hourly.xml and
rem clockmatch-task.js, and run it as an administrator.
rem Usage: clockmatch-task.cmd /register ACCOUNT
rem        clockmatch-task.cmd /unregister
rem        clockmatch-task.cmd /install ACCOUNT [FORMER_FOLDER]
rem        clockmatch-task.cmd /rollback
rem The task of this folder is the one whose action runs this folder's
rem clockmatch-hourly.cmd, among the tasks "clockmatch hourly" and
rem "clockmatch hourly 2" to "4": a new one takes the first name free, so
rem that a clockmatch beside each of two Notes has a task of its own.
rem /register registers the task of this folder to run as ACCOUNT, from
rem clockmatch-hourly.xml with this folder filled in, replacing the one
rem there is. SYSTEM, LOCAL SERVICE and NETWORK SERVICE (by these names,
rem with or without NT AUTHORITY\, or by their SIDs S-1-5-18, S-1-5-19 and
rem S-1-5-20) log on as service accounts, with no password, and the
rem definition names them by SID; any other account (DOMAIN\user) logs on
rem with the password schtasks asks for, and needs the right to log on as
rem a batch job. The task runs the files of this folder, and so nnotes.dll
rem and the DLLs beside it, with ACCOUNT's rights, and writes its log in
rem %ProgramData%\clockmatch: whoever else may write them could run their
rem code as ACCOUNT. So it is refused unless only SYSTEM, Administrators,
rem TrustedInstaller and ACCOUNT may write this folder, each file in it and
rem the log's folder, which it makes, with rights of its own, when missing
rem (clockmatch-task.js says how that is judged). It then gives the log's
rem lock, clockmatch.log.lock, rights of its own: whoever may open it may
rem hold it and stop every run. Its first event, ID 5 of the source
rem clockmatch in the Application log, makes the source.
rem /unregister removes the task of this folder.
rem /install is what the Windows Installer package runs, as SYSTEM: it
rem keeps the task of this folder, if there is one, as it is. Else, given
rem the folder an upgrade moved clockmatch from, it registers that folder's
rem task again for this one, under its name and account, when that logs on
rem with no password; one with a password is left, and said (event 8).
rem Else it runs clockmatch.exe /d, whose runtime must start, and registers
rem as /register does. A refusal is also written to the Application log,
rem as event 7. A task it made anew is named in clockmatch-task-made.txt
rem in the log's folder, and /rollback, which the package runs when its
rem install is rolled back, removes that task, and no other.
rem Statuses:
rem   0  done: registered, kept, or removed
rem   1  not done: the line before says why (refused, usage, no such task,
rem      schtasks failed)
setlocal EnableExtensions DisableDelayedExpansion
set "done=0"
set "not_done=1"
rem What schtasks exits with when it did what it was asked.
set "schtasks_done=0"
set "program=%~dp0"
set "program=%program:~0,-1%"
set "logs=%ProgramData%\clockmatch"
set "lock=%ProgramData%\clockmatch\clockmatch.log.lock"
set "made=%ProgramData%\clockmatch\clockmatch-task-made.txt"
set "installing="
set "reused="
if /i "%~1"=="/register" goto :register
if /i "%~1"=="/unregister" goto :unregister
if /i "%~1"=="/install" goto :install
if /i "%~1"=="/rollback" goto :rollback
goto :usage

:install
set "installing=1"
set "account=%~2"
if not defined account goto :usage
if not "%~4"=="" goto :usage
set "former=%~3"
del "%made%" 2>nul
if defined former if "%former:~-1%"=="\" set "former=%former:~0,-1%"
set "folder=%program%"
call :find
if not defined found goto :not_found
if "%found%"=="found" goto :kept
if not defined former goto :checked_account
if /i "%former%"=="%program%" goto :checked_account
set "folder=%former%"
call :find
if not defined found goto :not_found
if not "%found%"=="found" goto :checked_account
if "%found_sid%"=="password" goto :left_behind
set "account=%found_sid%"
set "reused=%name%"
goto :checked_account

:kept
set "said=clockmatch-task.cmd: kept the task "%name%", which runs %program%\clockmatch-hourly.cmd already"
call :say
exit /b %done%

:left_behind
set "said=clockmatch-task.cmd: the task "%name%" runs %former%\clockmatch-hourly.cmd, which is gone, as an account with a password: register it again from %program% (clockmatch-task.cmd /register ACCOUNT)"
call :say
call :write_event WARNING 8
exit /b %done%

:register
set "account=%~2"
if not defined account goto :usage
if not "%~3"=="" goto :usage
:checked_account
rem The accounts that log on as services, by SID (a * before it, as icacls
rem takes it, allowed; for leaves no * in a list as it stands).
set "sid="
set "system="
set "bare=%account%"
if "%bare:~0,1%"=="*" set "bare=%bare:~1%"
for %%s in ("SYSTEM" "NT AUTHORITY\SYSTEM" "S-1-5-18") do if /i "%bare%"==%%s set "sid=S-1-5-18"
for %%s in ("LOCAL SERVICE" "NT AUTHORITY\LOCAL SERVICE" "S-1-5-19") do if /i "%bare%"==%%s set "sid=S-1-5-19"
for %%s in ("NETWORK SERVICE" "NT AUTHORITY\NETWORK SERVICE" "S-1-5-20") do if /i "%bare%"==%%s set "sid=S-1-5-20"
if "%sid%"=="S-1-5-18" set "system=1"
set "grantee=%account%"
if defined sid set "grantee=*%sid%"
set "said=clockmatch-task.cmd: checking who may write %program%, the files in it, and %logs%"
call :say
if not exist "%logs%\" call :make_log_folder
set "finding="
for /f "tokens=1*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-task.js" writers "%grantee%" "%program%" "%logs%" 2^>nul') do if "%%a"=="written" set "finding=%%b"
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
if not exist "%lock%" type nul >>"%lock%" 2>nul
if defined system "%SystemRoot%\System32\icacls.exe" "%lock%" /inheritance:r /grant:r "*S-1-5-18:F" "*S-1-5-32-544:F" >nul 2>&1
if not defined system "%SystemRoot%\System32\icacls.exe" "%lock%" /inheritance:r /grant:r "*S-1-5-18:F" "*S-1-5-32-544:F" "%grantee%:M" >nul 2>&1
if errorlevel 1 goto :lock_unguarded
if defined installing goto :runs
:ran

set "folder=%program%"
call :find
if not defined found goto :not_found
if "%found%"=="full" goto :full
if defined reused set "name=%reused%"
set "definition="
for /f "tokens=1*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-task.js" definition %sid% 2^>nul') do if "%%a"=="written" set "definition=%%b"
if not defined definition goto :no_definition
if defined sid "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "%name%" /F
if not defined sid "%SystemRoot%\System32\schtasks.exe" /Create /XML "%definition%" /TN "%name%" /RU "%account%" /RP * /F
set "status=%ERRORLEVEL%"
del "%definition%" 2>nul
if not "%status%"=="%schtasks_done%" goto :not_registered
rem The first event of the source makes it, which needs an administrator.
"%SystemRoot%\System32\eventcreate.exe" /T INFORMATION /ID 5 /L APPLICATION /SO clockmatch /D "The clockmatch hourly task was registered; each of its runs writes an event of this source." >nul 2>&1
if errorlevel 1 echo clockmatch-task.cmd: the event source clockmatch could not be made: its runs' events will be missing until clockmatch-hourly.cmd runs once as an administrator
if defined installing if not defined reused >"%made%" echo %name%
set "said=clockmatch-task.cmd: registered the task "%name%": %program%\clockmatch-hourly.cmd every hour, as %account%"
call :say
exit /b %done%

:rollback
rem Removes the task the last /install made, if it runs this folder still.
if not "%~2"=="" goto :usage
set "made_name="
if exist "%made%" for /f "usebackq delims=" %%n in ("%made%") do set "made_name=%%n"
del "%made%" 2>nul
if not defined made_name exit /b %done%
set "folder=%program%"
call :find
if not "%found%"=="found" exit /b %done%
if not "%name%"=="%made_name%" exit /b %done%
goto :delete

:runs
rem Whether the Notes runtime starts for this account, as the task would
rem run it: its words are kept in the log's folder, checked above.
set "check=%logs%\clockmatch-task-check.txt"
"%~dp0clockmatch.exe" /d >"%check%" 2>&1
set "status=%ERRORLEVEL%"
if "%status%"=="0" goto :ran
rem Its lines joined, each quote made an apostrophe, so that the words are
rem never cmd's own: with no quote in them, a quoted "words=..." holds them
rem whole. (A ! in them is lost.)
setlocal EnableDelayedExpansion
set "words="
for /f "usebackq delims=" %%l in ("%check%") do set "words=!words! %%l"
if not defined words goto :joined
set "words=%words:"='%"
:joined
endlocal & set "words=%words%"
set "said=clockmatch-task.cmd: not registered: clockmatch.exe /d, run as this account, exited %status%:%words%"
goto :refused

:find
rem Sets "found" (found, free or full), "found_sid" and "name" for the
rem task of the folder "folder" (a variable: call would double a ^ in a
rem path given as an argument); none of them when the helper could not say.
set "found="
set "found_sid="
set "name="
for /f "tokens=1,2*" %%a in ('%SystemRoot%\System32\cscript.exe //nologo "%~dp0clockmatch-task.js" find "%folder%" 2^>nul') do (
    set "found=%%a"
    set "found_sid=%%b"
    set "name=%%c"
)
exit /b 0

:not_registered
set "said=clockmatch-task.cmd: not registered: schtasks failed (status %status%)"
goto :refused

:no_definition
set "said=clockmatch-task.cmd: not registered: the task definition could not be written from %program%\clockmatch-hourly.xml to %TEMP% (by clockmatch-task.js, with Windows Script Host)"
goto :refused

:not_found
set "said=clockmatch-task.cmd: not done: which task runs %program%\clockmatch-hourly.cmd could not be found (by clockmatch-task.js, with Windows Script Host)"
goto :refused

:full
set "said=clockmatch-task.cmd: not registered: the tasks "clockmatch hourly" to "clockmatch hourly 4" all run other folders' scripts"
goto :refused

:lock_unguarded
set "said=clockmatch-task.cmd: not registered: icacls could not give %lock% rights of its own, and whoever may open it could stop every run"
goto :refused

:unchecked
set "said=clockmatch-task.cmd: not registered: who may write %program% could not be checked (by clockmatch-task.js, with Windows Script Host)"
goto :refused

:other_writer
set "said=clockmatch-task.cmd: not registered: %writer% may write %where%, and a task that runs as %account% would run what they write; let only SYSTEM and Administrators write it, or choose an account among those who may"
goto :refused

:unlisted
set "said=clockmatch-task.cmd: not registered: icacls did not show who may write %unlisted%, so it cannot be told whether others may"
goto :refused

:unknown
set "said=clockmatch-task.cmd: not registered: icacls knows no account %account%"
goto :refused

:refused
call :say
if defined installing call :write_event ERROR 7
exit /b %not_done%

:usage
echo Usage: clockmatch-task.cmd /register ACCOUNT
echo        clockmatch-task.cmd /unregister
echo        clockmatch-task.cmd /install ACCOUNT [FORMER_FOLDER]
echo        clockmatch-task.cmd /rollback
exit /b %not_done%

:unregister
if not "%~2"=="" goto :usage
set "folder=%program%"
call :find
if not defined found goto :not_found
if not "%found%"=="found" goto :no_task
:delete
"%SystemRoot%\System32\schtasks.exe" /Delete /TN "%name%" /F
set "status=%ERRORLEVEL%"
if not "%status%"=="%schtasks_done%" goto :not_unregistered
set "said=clockmatch-task.cmd: removed the task "%name%""
call :say
exit /b %done%
:not_unregistered
set "said=clockmatch-task.cmd: the task "%name%" was not removed: schtasks failed (status %status%)"
call :say
exit /b %not_done%
:no_task
set "said=clockmatch-task.cmd: no task runs %program%\clockmatch-hourly.cmd, so none was removed"
call :say
exit /b %not_done%

:make_log_folder
rem Made with no rights inherited from ProgramData, where every user may
rem add files: SYSTEM and Administrators in full, the account to write its
rem log, Users to read it. A failure here shows in the check that follows.
mkdir "%logs%" 2>nul
if defined system "%SystemRoot%\System32\icacls.exe" "%logs%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" >nul 2>&1
if not defined system "%SystemRoot%\System32\icacls.exe" "%logs%" /inheritance:r /grant:r "*S-1-5-18:(OI)(CI)F" "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-32-545:(OI)(CI)RX" "%grantee%:(OI)(CI)M" >nul 2>&1
exit /b 0

:write_event
rem The words said, for whoever installed the package with nobody at the
rem screen: %1 is the type, %2 the ID. Each quote in them is made an
rem apostrophe, so that the text within the quotes on eventcreate's command
rem line holds them whole, and nothing in them is cmd's.
set "text=%said:"='%"
"%SystemRoot%\System32\eventcreate.exe" /T %1 /ID %2 /L APPLICATION /SO clockmatch /D "%text% (the Windows Installer package of clockmatch)" >nul 2>&1
exit /b 0

:say
rem Prints "said" as it stands: a path or a name may hold & or ), which an
rem echo of %said% would take for cmd's own.
setlocal EnableDelayedExpansion
echo !said!
endlocal
exit /b 0
