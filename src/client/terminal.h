#pragma once

// Whether standard error is a terminal (progress is shown only there).
bool standardErrorIsTerminal();
