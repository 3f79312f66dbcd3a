// The JSON built-ins of the file family.
#include "Code/Code_Function.h"

void Json_RegisterBuiltins()
{
    Function_Register("json_encode", nullptr, 1);
    Function_Register("json_decode", nullptr, 1);
}
