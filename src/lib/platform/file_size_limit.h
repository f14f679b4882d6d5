#pragma once

namespace kitefin {

// Past a file-size limit a write must fail like a full disk (the store reports it and keeps
// running) rather than kill the program, as SIGXFSZ does by default. Nothing to do on Windows.
void fail_writes_past_file_size_limit();

}  // namespace kitefin
