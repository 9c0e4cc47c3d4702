// The library window's views live in this folder.
