/* A library that is built but never installed where the loader looks. */
int velmora_absent_function(void)
{
    return 7;
}
