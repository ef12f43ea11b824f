// The shared library's own translation unit; its exported symbols come from
// the static core linked in whole.
