@echo off
rem Sets the Notes clock to the OS time, for Task Scheduler. Put it beside
rem clockmatch.exe in the Notes program folder: it runs clockmatch.exe /s from
rem its own folder, adds the run to a log, and ends with a status that says
rem how the run went:
rem   0  the Notes clock was set
rem   1  clockmatch ran, but the clock was not set; its words are in the log
rem   2  clockmatch failed: the Notes runtime did not start, or its output was lost
rem   3  the log could not be written; clockmatch was not run
rem Usage: clockmatch-hourly.cmd [LOG]
rem LOG is %ProgramData%\clockmatch\clockmatch.log unless given; its folder is
rem made when missing. LOG.last-run beside it holds the last run's output.
setlocal EnableExtensions
set "log=%~1"
if not defined log set "log=%ProgramData%\clockmatch\clockmatch.log"
for %%f in ("%log%") do set "folder=%%~dpf"
if not exist "%folder%" mkdir "%folder%" 2>nul
set "run=%log%.last-run"

rem The log is written if the line about this run makes it longer: a failed
rem redirection does not set the status everywhere.
call :size before
>>"%log%" echo %DATE% %TIME% clockmatch /s
call :size after
if "%after%"=="%before%" exit /b 3

"%~dp0clockmatch.exe" /s >"%run%" 2>&1
set "status=%ERRORLEVEL%"
type "%run%" >>"%log%" 2>nul
if not "%status%"=="0" exit /b 2
find "Notes time successfully set to" "%run%" >nul 2>&1
if errorlevel 1 exit /b 1
exit /b 0

:size
set "%1=none"
if exist "%log%" for %%s in ("%log%") do set "%1=%%~zs"
exit /b 0
