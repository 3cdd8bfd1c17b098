/* Loading libkelvor.so runs nothing: there is no constructor and no entry
 * point work. The exports live in the core, linked in whole. */
