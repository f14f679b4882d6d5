#pragma once

namespace kitefin {

// Makes standard output and error reach the console or pipe the program was started from, in
// UTF-8. Needed on Windows, where a windowed program starts without a console; nothing to do
// elsewhere.
void connect_standard_streams();

}  // namespace kitefin
