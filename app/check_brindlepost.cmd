@echo off
rem check_brindlepost.cmd COMPUTER "SERVICE DISPLAY NAME"
rem Runs brindlepost.exe from this folder and answers as monitoring agents
rem read a check: exit 0 OK (the service runs), 2 CRITICAL (it does not),
rem 3 UNKNOWN (the check failed, or the call was wrong). The first line
rem names the state and carries Brindlepost's own line: the result line, or
rem for a failed check the detail line of its report.
setlocal DisableDelayedExpansion
if "%~2"=="" (
    echo UNKNOWN - usage: check_brindlepost.cmd COMPUTER "SERVICE DISPLAY NAME"
    exit /b 3
)
rem The names reach the exe through delayed expansion, whose values cmd
rem neither parses nor expands again: a name may hold & | < > ^ % and !.
set "computer=%~1"
set "service=%~2"
set "out=%TEMP%\check_brindlepost_%RANDOM%%RANDOM%%RANDOM%.txt"
setlocal EnableDelayedExpansion
"%~dp0brindlepost.exe" "!computer!" "!service!" > "!out!"
endlocal & set "status=%ERRORLEVEL%"
set "state=UNKNOWN"
set "code=3"
if "%status%"=="1" set "state=OK"& set "code=0"
if "%status%"=="0" set "state=CRITICAL"& set "code=2"
rem The result line holds the names: type prints it, cmd never parses it.
rem The detail line of a failure report, its second line, is fixed text.
<nul set /p "=%state% - "
if not "%code%"=="3" type "%out%"
if "%code%"=="3" for /f "usebackq skip=1 delims=" %%L in ("%out%") do echo %%L
del "%out%" > nul 2>&1
exit /b %code%
