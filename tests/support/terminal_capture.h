// What a piece of code prints to stdout when stdout is a terminal: the code runs with stdout on a
// pseudo-terminal in raw mode (so line ends stay "\n"), and the text is read back from its master.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <string>

template <typename Body>
std::string CaptureStdoutOnTerminal(Body body)
{
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return "(no pseudo-terminal)";
    termios mode;
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(terminal, STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(terminal);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof(buffer))) > 0;) text.append(buffer, (size_t)n);
    close(master);
    return text;
}
