/* The identity text of this machine for one selector. */
#ifndef ZQ_NODEIDENT_MACHINE_IDENTITY_H
#define ZQ_NODEIDENT_MACHINE_IDENTITY_H

/* Length of every identity text, in bytes. */
#define MACHINE_IDENTITY_LENGTH 16

/* Writes MACHINE_IDENTITY_LENGTH upper-case hexadecimal digits and a terminating NUL into text:
   a digest of the computer name, the system's machine GUID and the selector, so the same machine
   gives the same text for a selector every time, and every selector a text of its own. */
void machine_identity(int selector, char text[MACHINE_IDENTITY_LENGTH + 1]);

#endif
