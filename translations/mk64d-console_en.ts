<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>RequestMessages</name>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Please choose first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>地址: 不能为空，请输入-2147483648到2147483647之间的整数</source>
        <translation>Address must not be empty: enter a whole number from -2147483648 to 2147483647</translation>
    </message>
    <message>
        <source>地址: 不是数字，请输入-2147483648到2147483647之间的整数</source>
        <translation>Address is not a number: enter a whole number from -2147483648 to 2147483647</translation>
    </message>
    <message>
        <source>地址: 数值过大，请输入-2147483648到2147483647之间的整数</source>
        <translation>Address is too large: enter a whole number from -2147483648 to 2147483647</translation>
    </message>
    <message>
        <source>地址: 超出范围，请输入-2147483648到2147483647之间的整数</source>
        <translation>Address is out of range: enter a whole number from -2147483648 to 2147483647</translation>
    </message>
    <message>
        <source>站地址设置: 不能为空，请输入0到65535之间的整数</source>
        <translation>Station address must not be empty: enter a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>站地址设置: 不是数字，请输入0到65535之间的整数</source>
        <translation>Station address is not a number: enter a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>站地址设置: 数值过大，请输入0到65535之间的整数</source>
        <translation>Station address is too large: enter a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>站地址设置: 超出范围，请输入0到65535之间的整数</source>
        <translation>Station address is out of range: enter a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>偏移值设置(CH1): 不能为空，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH1) must not be empty: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH1): 不是数字，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH1) is not a number: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH1): 数值过大，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH1) is too large: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH1): 超出范围，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH1) is out of range: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH2): 不能为空，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH2) must not be empty: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH2): 不是数字，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH2) is not a number: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH2): 数值过大，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH2) is too large: enter a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>偏移值设置(CH2): 超出范围，请输入-3276.8到3276.7之间的数</source>
        <translation>Offset (CH2) is out of range: enter a number from -3276.8 to 3276.7</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>MK64-D 调试软件</source>
        <translation>MK64-D Console</translation>
    </message>
    <message>
        <source>进入设置</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>串口波特率</source>
        <translation>Port speed</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 not supported</translation>
    </message>
    <message>
        <source>300</source>
        <translation>300</translation>
    </message>
    <message>
        <source>600</source>
        <translation>600</translation>
    </message>
    <message>
        <source>1200</source>
        <translation>1200</translation>
    </message>
    <message>
        <source>2400</source>
        <translation>2400</translation>
    </message>
    <message>
        <source>4800</source>
        <translation>4800</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>19200</source>
        <translation>19200</translation>
    </message>
    <message>
        <source>38400</source>
        <translation>38400</translation>
    </message>
    <message>
        <source>43000</source>
        <translation>43000</translation>
    </message>
    <message>
        <source>56000</source>
        <translation>56000</translation>
    </message>
    <message>
        <source>57600</source>
        <translation>57600</translation>
    </message>
    <message>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <source>串口停止位</source>
        <translation>Port stop bits</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 not supported</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>串口校验</source>
        <translation>Port parity</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close the port</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open the port</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>目标站地址</source>
        <translation>Target address</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址</source>
        <translation>Station address of the device to configure</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>通道1温度</source>
        <translation>CH1 temperature</translation>
    </message>
    <message>
        <source>读取通道1温度</source>
        <translation>Read CH1 temperature</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>通道2温度</source>
        <translation>CH2 temperature</translation>
    </message>
    <message>
        <source>读取通道2温度</source>
        <translation>Read CH2 temperature</translation>
    </message>
    <message>
        <source>读取所有温度</source>
        <translation>Read all temperatures</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>(-12.8-12.7)</source>
        <translation>(-12.8-12.7)</translation>
    </message>
    <message>
        <source>偏移值复位</source>
        <translation>Reset the offsets</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>设置通道1偏移值</source>
        <translation>Set CH1 offset</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>通道1偏移值</source>
        <translation>CH1 offset</translation>
    </message>
    <message>
        <source>设置范围为(-12.8~12.7)</source>
        <translation>Range -12.8 to 12.7</translation>
    </message>
    <message>
        <source>读取通道1偏移值</source>
        <translation>Read CH1 offset</translation>
    </message>
    <message>
        <source>设置通道2偏移值</source>
        <translation>Set CH2 offset</translation>
    </message>
    <message>
        <source>通道2偏移值</source>
        <translation>CH2 offset</translation>
    </message>
    <message>
        <source>读取通道2偏移值</source>
        <translation>Read CH2 offset</translation>
    </message>
    <message>
        <source>设置所有偏移值</source>
        <translation>Set all offsets</translation>
    </message>
    <message>
        <source>设置所有</source>
        <translation>Set all</translation>
    </message>
    <message>
        <source>读取所有偏移值</source>
        <translation>Read all offsets</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor types</translation>
    </message>
    <message>
        <source>传感器类型复位</source>
        <translation>Reset the sensor types</translation>
    </message>
    <message>
        <source>设置通道1传感器类型</source>
        <translation>Set CH1 sensor type</translation>
    </message>
    <message>
        <source>通道1传感器类型</source>
        <translation>CH1 sensor type</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>J</source>
        <translation>J</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>T</source>
        <translation>T</translation>
    </message>
    <message>
        <source>E</source>
        <translation>E</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>读取通道1传感器类型</source>
        <translation>Read CH1 sensor type</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Read 1</translation>
    </message>
    <message>
        <source>设置通道2传感器类型</source>
        <translation>Set CH2 sensor type</translation>
    </message>
    <message>
        <source>通道2传感器类型</source>
        <translation>CH2 sensor type</translation>
    </message>
    <message>
        <source>读取通道2传感器类型</source>
        <translation>Read CH2 sensor type</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Read 2</translation>
    </message>
    <message>
        <source>设置所有传感器类型</source>
        <translation>Set all sensor types</translation>
    </message>
    <message>
        <source>读取所有传感器类型</source>
        <translation>Read all sensor types</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>设置模块站地址</source>
        <translation>Set the module address</translation>
    </message>
    <message>
        <source>模块站地址</source>
        <translation>Module address</translation>
    </message>
    <message>
        <source>读取模块站地址</source>
        <translation>Read the module address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>设置模块波特率</source>
        <translation>Set the module speed</translation>
    </message>
    <message>
        <source>模块波特率</source>
        <translation>Module speed</translation>
    </message>
    <message>
        <source>读取模块波特率</source>
        <translation>Read the module speed</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>读取模块温度</source>
        <translation>Read the module temperature</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>设置模块停止位</source>
        <translation>Set the module stop bits</translation>
    </message>
    <message>
        <source>模块停止位</source>
        <translation>Module stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC has no 1.5 stop bits: test with 2.0</translation>
    </message>
    <message>
        <source>1.0</source>
        <translation>1.0</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2.0</source>
        <translation>2.0</translation>
    </message>
    <message>
        <source>读取模块停止位</source>
        <translation>Read the module stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>设置模块校验</source>
        <translation>Set the module parity</translation>
    </message>
    <message>
        <source>模块校验</source>
        <translation>Module parity</translation>
    </message>
    <message>
        <source>可设置为物理量或AD值显示</source>
        <translation>Shown as a value or as the AD reading</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>NONE</translation>
    </message>
    <message>
        <source>ODD</source>
        <translation>ODD</translation>
    </message>
    <message>
        <source>EVEN</source>
        <translation>EVEN</translation>
    </message>
    <message>
        <source>读取模块校验</source>
        <translation>Read the module parity</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware random number</translation>
    </message>
    <message>
        <source>读取硬件随机编号</source>
        <translation>Read the hardware random number</translation>
    </message>
    <message>
        <source>通讯监视</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>清除监视</source>
        <translation>Clear the monitor</translation>
    </message>
    <message>
        <source>CLR</source>
        <translation>CLR</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
自动查找功能只能接一个设备
</source>
        <translation>This program does not support 43000 bit/s
The search works with one device on the line only
</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>没有可打开的串口!</source>
        <translation>There is no serial port to open!</translation>
    </message>
    <message>
        <source>发送: <byte value="xd"/>
</source>
        <translation>Sent: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>串口已断开: COM</source>
        <translation>Serial port gone: COM</translation>
    </message>
    <message>
        <source>接收(校验错误): <byte value="xd"/>
</source>
        <translation>Received (CRC error): <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
</source>
        <translation>Received: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    </source>
        <translation>Got: <byte value="xd"/>
    </translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Trying: COM-%1, speed = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Tried: COM-%1, speed = %2, %3</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search done!</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>双通道热电偶温度变送模块</source>
        <translation>Two-channel thermocouple transmitter</translation>
    </message>
    <message>
        <source>调试软件</source>
        <translation>Configuration tool</translation>
    </message>
    <message>
        <source>MK64-D温度变送模块调试软件 Veltrano</source>
        <translation>MK64-D temperature transmitter configuration tool Veltrano</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
</context>
</TS>
