/* A small library that the loader tests load. */
int ProbeAnswer(void) { return 42; }
