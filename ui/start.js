// Loaded last: every core file has defined its functions and every extension
// has wrapped the seams it extends, so start-up runs through the wrappers.
'use strict';

init();
