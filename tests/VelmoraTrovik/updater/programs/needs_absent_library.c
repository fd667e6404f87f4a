/* A program whose one library the loader cannot find. */
int velmora_absent_function(void);

int main(void)
{
    return velmora_absent_function() == 7 ? 0 : 1;
}
